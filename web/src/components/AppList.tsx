import { useAppActions } from "../hooks/useAppActions";
import { useAppStatuses } from "../hooks/useAppStatuses";
import { appCatalog, type AppStatus } from "../lib/catalog";
import type { WslStatus } from "../lib/wsl";
import { isLocked, useProcessStore } from "../store/useProcessStore";
import { AppRow } from "./AppRow";

export function AppList({ distroStatus, currentUser }: { distroStatus: WslStatus; currentUser?: string }) {
  const locked = useProcessStore(isLocked);
  const { onInstall, onLaunch, onKill } = useAppActions(currentUser);
  const { statuses, setStatuses } = useAppStatuses(distroStatus, currentUser);

  // Updates go through the latest list: several kills may set the same row in a row.
  const setAppStatus = (i: number) => (status: AppStatus) =>
    setStatuses((current) => current.map((s, j) => (j === i ? status : s)));

  const report = (e: unknown) => console.error(e);
  return (
    <>
      {appCatalog.map((app, i) => (
        <AppRow
          key={app.name}
          app={app}
          status={statuses[i]}
          onInstall={() => void onInstall(app, setAppStatus(i)).catch(report)}
          onLaunch={() => void onLaunch(app, setAppStatus(i)).catch(report)}
          onKill={() => void onKill(setAppStatus(i)).catch(report)}
          disable={locked}
        />
      ))}
    </>
  );
}
