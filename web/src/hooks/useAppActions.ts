import { currentMonitor, outerSize, setAlwaysOnTop, setPosition } from "@appshell/api";
import { useCallback } from "react";
import { type AppEntry, AppStatus, isInstalled } from "../lib/catalog";
import { cmdArg } from "../lib/cmdArg";
import { CmdBuilder } from "../lib/cmdBuilder";
import { logInfo } from "../lib/log";
import { processTracker } from "../lib/processTracker";
import { locateResource, openExternal, toWslPath } from "../lib/resources";
import type { ProcessExit } from "../lib/shellCommand";
import { useProcessStore } from "../store/useProcessStore";
import { useQuickEdit } from "./useQuickEdit";
import { useRootDir } from "./useRootDir";

export type SetAppStatus = (status: AppStatus) => void;

/** Where every launched application serves its page. */
export const LOCAL_PAGE = "http://127.0.0.1:7860";

const exitText = (v: number | null | undefined) => (typeof v === "number" ? String(v) : "null");

async function wslPathOf(relativePath: string): Promise<string> {
  return toWslPath(await locateResource(relativePath));
}

export function useAppActions(user: string | undefined) {
  const rootDir = useRootDir(user);
  const addProcess = useProcessStore((s) => s.addProcess);
  const resetProcess = useProcessStore((s) => s.resetProcess);
  const { disableQuickEdit, restoreQuickEdit } = useQuickEdit();

  const onInstall = useCallback(
    async (app: AppEntry, setStatus: SetAppStatus) => {
      const who = user ?? "";
      setStatus(AppStatus.Installing);
      const target = `${rootDir}/${app.projectDir}`;
      const script = await wslPathOf(app.installScript);
      const source = await wslPathOf(`apps/${app.projectDir}`);
      const child = await new CmdBuilder(["wsl", "-u", cmdArg(who), "-e", "bash", cmdArg(script), cmdArg(target), cmdArg(source)])
        .useStart(true)
        .onClose(async ({ code, signal }: ProcessExit) => {
          // Success is the marker file alone, never the exit code.
          const installed = await isInstalled(who, app.projectDir);
          const exit = `[code: ${exitText(code)}; signal: ${exitText(signal)}]`;
          if (installed) {
            setStatus(AppStatus.Present);
            void logInfo(`${app.name} is successfully installed. ${exit}`);
          } else {
            void logInfo(`${app.name} failed to install. ${exit}`);
            setStatus(AppStatus.Absent);
          }
          resetProcess();
        })
        .onError((error) => {
          void logInfo(error);
          setStatus(AppStatus.Absent);
          resetProcess();
        })
        .spawn();
      void logInfo(`Installed Pid: ${child.pid}`);
      addProcess(child.pid);
    },
    [user, rootDir, addProcess, resetProcess],
  );

  const onLaunch = useCallback(
    async (app: AppEntry, setStatus: SetAppStatus) => {
      const who = user ?? "";
      setStatus(AppStatus.Running);
      const target = `${rootDir}/${app.projectDir}`;
      const monitor = await currentMonitor();
      if (monitor) {
        const size = await outerSize();
        await setAlwaysOnTop(true);
        await setPosition({
          x: monitor.position.x + monitor.size.width - size.width,
          y: monitor.position.y + monitor.size.height - size.height,
        });
      }
      void disableQuickEdit();
      for (const script of app.launchScripts) {
        void (async () => {
          const path = await wslPathOf(script);
          const child = await new CmdBuilder([
            "wsl", "-u", cmdArg(who), "--cd", cmdArg(target), "-e", "bash", cmdArg(path), cmdArg(target),
          ])
            .useStart(true, true)
            .spawn();
          void logInfo(`Launched Pid: ${child.pid}`);
          addProcess(child.pid);
        })().catch((e) => console.error(e));
      }
      await openExternal(LOCAL_PAGE);
    },
    [user, rootDir, addProcess, disableQuickEdit],
  );

  const onKill = useCallback(
    async (setStatus: SetAppStatus) => {
      for (const pid of useProcessStore.getState().pids) {
        if (!processTracker.isRunning(pid)) {
          // Its interpreter has ended: the id may belong to someone else by now.
          setStatus(AppStatus.Present);
          continue;
        }
        void (async () => {
          void logInfo(`Kill Pid: ${pid}`);
          const out = await new CmdBuilder(["taskkill", "/f", "/t", "/pid", String(pid)]).execute();
          void logInfo(`Kill result: ${JSON.stringify(out)}`);
          setStatus(AppStatus.Present);
        })().catch((e) => console.error(e));
      }
      resetProcess();
      void restoreQuickEdit();
      await setAlwaysOnTop(false);
    },
    [resetProcess, restoreQuickEdit],
  );

  return { onInstall, onLaunch, onKill };
}
