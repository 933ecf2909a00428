/**
 * Which interpreter ids the page started and that still run. The shell facility reports each
 * spawned child's end; an id whose process has ended may be handed to an unrelated process by
 * the system, so a kill must skip it. Counted per id, in case the system reuses an id for a
 * second interpreter of ours.
 */
const live = new Map<number, number>();

export const processTracker = {
  started(pid: number): void {
    live.set(pid, (live.get(pid) ?? 0) + 1);
  },
  ended(pid: number): void {
    const n = (live.get(pid) ?? 0) - 1;
    if (n > 0) live.set(pid, n);
    else live.delete(pid);
  },
  isRunning(pid: number): boolean {
    return live.has(pid);
  },
  clear(): void {
    live.clear();
  },
};
