import { useEffect, useRef, useState } from "react";
import { appCatalog, AppStatus, isInstalled } from "../lib/catalog";
import { WslStatus } from "../lib/wsl";

const all = (status: AppStatus) => appCatalog.map(() => status);

/** Install status of every catalogue entry for the user, tested again on each change. */
export function useAppStatuses(wslStatus: WslStatus, user: string | undefined) {
  const [statuses, setStatuses] = useState<AppStatus[]>(() => all(AppStatus.Loading));
  const run = useRef(0);

  useEffect(() => {
    const thisRun = ++run.current;
    if (wslStatus === WslStatus.Missing) {
      setStatuses(all(AppStatus.Fail));
      return;
    }
    setStatuses(all(AppStatus.Loading));
    if (!user) return;
    Promise.all(appCatalog.map((app) => isInstalled(user, app.projectDir))).then(
      (installed) => {
        // A run overtaken by a newer one (another user, another status) is dropped.
        if (thisRun !== run.current) return;
        setStatuses(installed.map((ok) => (ok ? AppStatus.Present : AppStatus.Absent)));
      },
      (e) => console.error(e),
    );
  }, [wslStatus, user]);

  return { statuses, setStatuses };
}
