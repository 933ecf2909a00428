import { callCommand } from "./core";

// The path facility's number for the product's resource folder.
export const RESOURCE_DIRECTORY = 11;

/** Absolute path of a file inside the product's resource folder. */
export function resolveResource(path: string): Promise<string> {
  return callCommand<string>("plugin:path|resolve_directory", {
    directory: RESOURCE_DIRECTORY,
    path,
  });
}
