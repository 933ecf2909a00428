import { Field } from "@headlessui/react";
import { useBlockReload } from "../hooks/useBlockReload";
import { MessagePanel } from "./MessagePanel";
import { TitleBar } from "./TitleBar";

export const MAKER_SITE = "https://corvilan.com";

export function App() {
  useBlockReload();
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
      <Field className="w-full select-none">
        <h1 className="p-2 text-center font-astronomus text-2xl text-white">Lumenstart WSL</h1>
        <MessagePanel />
      </Field>
    </>
  );
}
