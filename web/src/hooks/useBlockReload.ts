import { useEffect } from "react";

/** True for the keys that would make the web view reload the page. */
export function isReloadKey(e: KeyboardEvent): boolean {
  return (
    e.key === "F5" ||
    (e.key === "r" && (e.ctrlKey || e.metaKey)) ||
    (e.key === "R" && e.shiftKey && (e.ctrlKey || e.metaKey))
  );
}

/**
 * The page holds all its state (process list, statuses) in memory, so a reload would lose
 * track of running processes: block the reload keys and the context menu that offers one.
 */
export function useBlockReload(): void {
  useEffect(() => {
    document.addEventListener("contextmenu", (e) => e.preventDefault());
    document.addEventListener("keydown", (e) => {
      if (isReloadKey(e)) e.preventDefault();
    });
  }, []);
}
