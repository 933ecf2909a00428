import { currentMonitor, outerSize, setAlwaysOnTop, setPosition } from "@appshell/api";
import { useCallback } from "react";
import { type AppEntry, AppStatus, isInstalled } from "../lib/catalog";
import { cmdArg } from "../lib/cmdArg";
import { CmdBuilder, type ProcessExit, taskkillArgs } from "../lib/cmdLine";
import { logError, logInfo } from "../lib/log";
import { locateResource, openExternal, toWslPath } from "../lib/resources";
import { useProcessStore } from "../store/useProcessStore";
import { useQuickEdit } from "./useQuickEdit";
import { useRootDir } from "./useRootDir";

export type SetAppStatus = (status: AppStatus) => void;

/** Where every launched application serves its page. */
export const LOCAL_PAGE = "http://127.0.0.1:7860";

/** A rejection's text: a facility rejects with a text, the page's own checks with an Error. */
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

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
      if (!useProcessStore.getState().beginStart()) return;
      const who = user ?? "";
      setStatus(AppStatus.Installing);
      try {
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
      } catch (e) {
        // Nothing was started: the row shows what it showed before the click.
        void logError(errorText(e));
        setStatus(AppStatus.Absent);
      } finally {
        useProcessStore.getState().endStart();
      }
    },
    [user, rootDir, addProcess, resetProcess],
  );

  const onLaunch = useCallback(
    async (app: AppEntry, setStatus: SetAppStatus) => {
      if (!useProcessStore.getState().beginStart()) return;
      const who = user ?? "";
      setStatus(AppStatus.Running);
      const target = `${rootDir}/${app.projectDir}`;
      // Each script's start: true once its interpreter is listed.
      const startScript = async (script: string) => {
        try {
          const path = await wslPathOf(script);
          const child = await new CmdBuilder([
            "wsl", "-u", cmdArg(who), "--cd", cmdArg(target), "-e", "bash", cmdArg(path), cmdArg(target),
          ])
            .useStart(true, true)
            .spawn();
          void logInfo(`Launched Pid: ${child.pid}`);
          addProcess(child.pid);
          return true;
        } catch (e) {
          void logError(errorText(e));
          return false;
        }
      };
      let starts: Promise<boolean>[] = [];
      try {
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
        starts = app.launchScripts.map(startScript);
      } catch (e) {
        void logError(errorText(e));
      }
      // The lock holds until every script is listed or has failed; a row none of whose
      // scripts started is not running.
      void Promise.all(starts).then((listed) => {
        if (!listed.includes(true)) setStatus(AppStatus.Present);
        useProcessStore.getState().endStart();
      });
      if (starts.length > 0) await openExternal(LOCAL_PAGE);
    },
    [user, rootDir, addProcess, disableQuickEdit],
  );

  const onKill = useCallback(
    async (setStatus: SetAppStatus) => {
      const { pids, isRunning } = useProcessStore.getState();
      for (const pid of pids) {
        if (!isRunning(pid)) {
          // Its interpreter has ended: the id may belong to someone else by now.
          void logInfo(`Kill Pid: ${pid}`);
          void logInfo(`Kill skipped: Pid ${pid} had already ended and was not signalled`);
          setStatus(AppStatus.Present);
          continue;
        }
        void (async () => {
          void logInfo(`Kill Pid: ${pid}`);
          const out = await new CmdBuilder(taskkillArgs(pid)).execute();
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
