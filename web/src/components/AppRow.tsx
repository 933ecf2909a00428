import { ArrowDownTrayIcon, PlayIcon, XMarkIcon } from "@heroicons/react/24/outline";
import clsx from "clsx";
import { type AppEntry, AppStatus } from "../lib/catalog";
import { openExternal } from "../lib/resources";
import { Spinner } from "./Spinner";

interface AppRowProps {
  app: AppEntry;
  status: AppStatus;
  onInstall: () => void;
  onLaunch: () => void;
  onKill: () => void;
  disable: boolean;
}

const ICON = "size-7 rounded-md p-1";
const LINK = "hover:text-blue-400";

function ActionIcon({ status, onInstall, onLaunch, onKill, disable }: Omit<AppRowProps, "app">) {
  const gated = clsx(ICON, disable ? "cursor-not-allowed" : "hover:bg-white/20 active:bg-white/10");
  switch (status) {
    case AppStatus.Present:
      return <PlayIcon data-action="launch" className={gated} onClick={() => !disable && onLaunch()} />;
    case AppStatus.Absent:
      return (
        <ArrowDownTrayIcon data-action="install" className={gated} onClick={() => !disable && onInstall()} />
      );
    case AppStatus.Loading:
      return <Spinner />;
    case AppStatus.Installing:
      return (
        <Spinner className="group-hover:hidden">
          <XMarkIcon
            data-action="kill"
            className={clsx(ICON, "hidden hover:bg-black group-hover:block")}
            onClick={onKill}
          />
        </Spinner>
      );
    case AppStatus.Running:
      // Stopping is always allowed, whatever runs.
      return <XMarkIcon data-action="kill" className={clsx(ICON, "hover:bg-black")} onClick={onKill} />;
    case AppStatus.Fail:
      return null;
  }
}

export function AppRow({ app, ...action }: AppRowProps) {
  const [first, ...more] = app.licenses;
  return (
    <div
      data-app={app.projectDir}
      className="group flex cursor-pointer items-center justify-between rounded-lg bg-white/5 px-5 py-1.5 text-white shadow-[inset_0_2px_4px_rgba(255,255,255,0.2)] transition-[color,background-color,box-shadow] duration-150 ease-[cubic-bezier(0.4,0,0.2,1)] hover:bg-white/15"
    >
      <div className="text-sm/6">
        <p className="font-semibold text-white">{app.name}</p>
        <div className="flex flex-row gap-2 text-white/50">
          <a href={first.url} target="_blank" className={LINK}>
            {first.name}
          </a>
          {more.length > 0 && (
            <>
              <span>&amp;</span>
              <span
                className={LINK}
                onClick={() => {
                  for (const license of more) void openExternal(license.url);
                }}
              >
                more...
              </span>
            </>
          )}
          <span aria-hidden="true">·</span>
          <a href={app.source} target="_blank" className={LINK}>
            Source
          </a>
        </div>
      </div>
      <ActionIcon {...action} />
    </div>
  );
}
