import { log } from "@appshell/api";

export enum LogSeverity {
  Trace = 1,
  Debug = 2,
  Info = 3,
  Warn = 4,
  Error = 5,
}

const NAMED_FRAME = /at\s+(.+?)\s+\((.+?):(\d+):(\d+)\)/;
const ANONYMOUS_FRAME = /at\s+(.+?):(\d+):(\d+)/;

/**
 * The call site of the code that logged: the third frame of a stack taken inside writeLog
 * (writeLog, then logInfo/logError, then the caller). Reads V8's "Error\n    at …" form and
 * the "name@file:line:col" form of other engines.
 */
export function callerLocation(stack: string | undefined): string | undefined {
  if (!stack) return undefined;
  if (stack.startsWith("Error")) {
    const line = stack.split("\n")[3]?.trim();
    if (!line) return undefined;
    const named = NAMED_FRAME.exec(line);
    if (named) return `${named[1]}@${named[2]}:${named[3]}:${named[4]}`;
    const anonymous = ANONYMOUS_FRAME.exec(line);
    if (anonymous) return `<anonymous>@${anonymous[1]}:${anonymous[2]}:${anonymous[3]}`;
    return undefined;
  }
  const frames = stack
    .split("\n")
    .map((line) => line.split("@"))
    .filter((parts) => parts[0] !== "" && parts[1] !== "[native code]");
  const frame = frames[2];
  if (!frame) return undefined;
  return frame.filter((part) => part !== "").join("@");
}

export function writeLog(level: LogSeverity, message: string): Promise<void> {
  // Taken first, so that the frames are exactly writeLog, its wrapper, the caller.
  const stack = new Error().stack;
  return log(level, message, callerLocation(stack));
}

// JavaScriptCore runs strict-mode code with proper tail calls: a bare `return writeLog(…)`
// would drop this frame from the stack and shift the caller's position. `.then()` keeps the
// call out of tail position.
export function logInfo(message: string): Promise<void> {
  return writeLog(LogSeverity.Info, message).then();
}

export function logError(message: string): Promise<void> {
  return writeLog(LogSeverity.Error, message).then();
}
