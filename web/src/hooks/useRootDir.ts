import { useEffect, useState } from "react";
import { appFolderName } from "../lib/catalog";

/** "/home/<user>/lumenstart" of the last non-empty user given. */
export function useRootDir(user: string | undefined): string | undefined {
  const [rootDir, setRootDir] = useState<string | undefined>(undefined);
  useEffect(() => {
    if (user) setRootDir(`/home/${user}/${appFolderName}`);
  }, [user]);
  return rootDir;
}
