import { Field, Label } from "@headlessui/react";
import { useBlockReload } from "../hooks/useBlockReload";
import { useWslStatus } from "../hooks/useWslStatus";
import { useWslUsers } from "../hooks/useWslUsers";
import { WslStatus } from "../lib/wsl";
import { AppList } from "./AppList";
import { MessagePanel } from "./MessagePanel";
import { TitleBar } from "./TitleBar";
import { UserSelect } from "./UserSelect";
import { WslPanel } from "./WslPanel";

export const MAKER_SITE = "https://corvilan.com";

export function App() {
  useBlockReload();
  const { wslStatus, wslIPs } = useWslStatus();
  const { users, currentUser, setCurrentUser } = useWslUsers(wslStatus === WslStatus.Running);
  return (
    <>
      <TitleBar />
      <footer className="fixed bottom-2 right-2 flex flex-row items-center text-sm text-white/50">
        <img src="/v1-32x32.png" alt="" className="m-1 size-5" />
        Powered by
        <a href={MAKER_SITE} target="_blank" className="ml-1 font-bold hover:text-blue-400">
          Corvilan<sup>®</sup> Inc.
        </a>
      </footer>
      <Field disabled={wslStatus === WslStatus.Missing} className="w-full select-none">
        <h1 className="p-2 text-center font-astronomus text-2xl text-white">Lumenstart WSL</h1>
        <WslPanel wslStatus={wslStatus} ips={wslIPs} />
        <div className="mx-auto flex w-full max-w-md items-center px-4 py-1">
          <Label className="whitespace-nowrap text-white">User: </Label>
          <UserSelect users={users} onChange={setCurrentUser} />
        </div>
        <div className="scrollbar mx-auto max-h-[310px] w-full max-w-md space-y-2 overflow-y-auto p-4">
          <AppList distroStatus={wslStatus} currentUser={currentUser} />
        </div>
        <MessagePanel />
      </Field>
    </>
  );
}
