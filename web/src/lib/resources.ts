import { open, resolveResource } from "@appshell/api";
import { ShellCommand } from "./shellCommand";

/**
 * WSL path of a Windows path, through `wsl wslpath`. A path without a blank goes in single
 * quotes for the Linux shell; one with a blank is double-quoted by the facility already.
 * Note: the path lands on the interpreter's command line (see the install and launch lines too).
 */
export async function toWslPath(windowsPath: string): Promise<string> {
  const arg = windowsPath.includes(" ") ? windowsPath : `'${windowsPath}'`;
  const { stdout } = await new ShellCommand(["/c", "wsl", "wslpath", arg]).execute();
  return stdout.endsWith("\n") ? stdout.slice(0, -1) : stdout;
}

/** Absolute Windows path of a file in the product's resource folder. */
export function locateResource(relativePath: string): Promise<string> {
  return resolveResource(relativePath);
}

/** Opens a web address in the system browser. */
export function openExternal(address: string): Promise<void> {
  return open(address);
}
