import { CheckCircleIcon, XCircleIcon } from "@heroicons/react/24/outline";
import { WslStatus } from "../lib/wsl";

export function WslStatusIcon(status: WslStatus) {
  switch (status) {
    case WslStatus.Missing:
      return (
        <div className="text-red-400">
          Missing WSL Ubuntu 22.04.
          <br /> Please reinstall Lumenstart.
        </div>
      );
    case WslStatus.NotRunning:
      return <XCircleIcon data-status="not-running" className="size-7 rounded-md p-1 text-red-400" />;
    case WslStatus.Running:
      return <CheckCircleIcon data-status="running" className="size-7 rounded-md p-1 text-green-400" />;
  }
}
