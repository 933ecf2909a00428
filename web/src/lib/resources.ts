import { open, resolveResource } from "@appshell/api";
import { cmdArg } from "./cmdArg";
import { executeCmd } from "./cmdLine";

/**
 * WSL path of a Windows path, through `wsl -e wslpath`. With "-e" wsl starts wslpath itself
 * instead of handing a command line to the Linux shell, and `cmdArg` keeps the interpreter
 * from reading anything into the path, so the path arrives as it is whatever its folder names.
 */
export async function toWslPath(windowsPath: string): Promise<string> {
  const { stdout } = await executeCmd(["wsl", "-e", "wslpath", cmdArg(windowsPath)]);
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
