import { Label } from "@headlessui/react";
import { WslStatus } from "../lib/wsl";
import { WslStatusIcon } from "./WslStatusIcon";

const ROW = "mx-auto flex w-full max-w-md flex-row px-4 py-1 text-white";

export function WslPanel({ wslStatus, ips }: { wslStatus: WslStatus; ips: string[] }) {
  return (
    <>
      <div className={ROW}>
        <Label className="pr-2">WSL Status: </Label>
        {WslStatusIcon(wslStatus)}
      </div>
      <div className={ROW}>
        <Label className="pr-2">IP Address: </Label>
        <div data-testid="ips">{" " + ips.join(", ")}</div>
      </div>
    </>
  );
}
