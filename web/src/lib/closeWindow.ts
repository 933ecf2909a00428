import { close } from "@appshell/api";
import { useProcessStore } from "../store/useProcessStore";
import { logError } from "./log";
import { processTracker } from "./processTracker";
import { ShellCommand } from "./shellCommand";

/**
 * The title bar's close button: start a kill of every listed interpreter that still runs,
 * then close the window at once without waiting for them.
 */
export function closeWindow(): Promise<void> {
  for (const pid of useProcessStore.getState().pids) {
    if (!processTracker.isRunning(pid)) continue;
    new ShellCommand(["/c", "taskkill", "/f", "/t", "/pid", String(pid)])
      .execute()
      .catch((e) => {
        void logError(String(e));
        return undefined;
      })
      .then((out) => console.log(out));
  }
  return close();
}
