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
      {/* The body fills the window below the title bar but for 0.25rem, so the page itself
          never scrolls. Of its rows only the list box's gives way, when the status above takes
          more lines: its scrolling part then ends 1.75rem above the window's bottom (after it
          come its 1rem border and the message panel's 0.5rem), level with the footer's logo
          and text, where the four rows end when the status takes one line. */}
      <Field
        disabled={wslStatus === WslStatus.Missing}
        className="grid h-[calc(100vh-2.25rem)] w-full select-none grid-rows-[repeat(4,auto)_minmax(0,auto)_auto] content-start"
      >
        <h1 className="p-2 text-center font-astronomus text-2xl text-white">Lumenstart WSL</h1>
        <WslPanel wslStatus={wslStatus} ips={wslIPs} />
        <div className="mx-auto flex w-full max-w-md items-center px-4 py-1">
          <Label className="whitespace-nowrap text-white">User: </Label>
          <UserSelect users={users} onChange={setCurrentUser} />
        </div>
        {/* A transparent border in place of the bottom padding: content that scrolls stays
            above it, clear of the footer. */}
        <div className="scrollbar mx-auto max-h-[310px] w-full max-w-md space-y-2 overflow-y-auto border-b-[1rem] border-transparent px-4 pt-4">
          <AppList distroStatus={wslStatus} currentUser={currentUser} />
        </div>
        <MessagePanel />
      </Field>
    </>
  );
}
