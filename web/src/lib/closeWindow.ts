import { close } from "@appshell/api";

/** The title bar's close button. */
export function closeWindow(): Promise<void> {
  return close();
}
