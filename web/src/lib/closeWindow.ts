import { close } from "@appshell/api";
import { useProcessStore } from "../store/useProcessStore";
import { executeCmd, taskkillArgs } from "./cmdLine";
import { logError } from "./log";

/**
 * The title bar's close button: start a kill of every listed interpreter that still runs,
 * then close the window at once without waiting for them.
 */
export function closeWindow(): Promise<void> {
  const { pids, isRunning } = useProcessStore.getState();
  for (const pid of pids) {
    if (!isRunning(pid)) continue;
    executeCmd(taskkillArgs(pid))
      .catch((e) => {
        void logError(String(e));
        return undefined;
      })
      .then((out) => console.log(out));
  }
  return close();
}
