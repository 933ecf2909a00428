import { MinusIcon, XMarkIcon } from "@heroicons/react/24/outline";
import { minimize } from "@appshell/api";
import { closeWindow } from "../lib/closeWindow";

export function TitleBar() {
  return (
    <div
      data-appshell-drag-region=""
      className="flex h-8 w-full select-none flex-row items-center justify-end rounded-t-2xl pr-2 text-white"
    >
      <MinusIcon
        data-action="minimize"
        className="m-1 size-6 hover:text-yellow-600"
        onClick={() => void minimize()}
      />
      <XMarkIcon
        data-action="close"
        className="m-1 size-6 hover:text-red-600"
        onClick={() => void closeWindow()}
      />
    </div>
  );
}
