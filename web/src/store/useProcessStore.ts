import { create } from "zustand";

export interface ProcessStore {
  /** Ids of the command interpreters the page started, newest first. */
  pids: number[];
  /**
   * Spawned interpreters whose end has not been reported, with a count per id in case the
   * system reuses an id for a second interpreter of ours. An id whose process has ended may be
   * handed to an unrelated process, so a kill must skip it; unlike `pids`, nothing resets this.
   */
  running: ReadonlyMap<number, number>;
  /** Installs and launches clicked whose ids are not yet listed (or whose start failed). */
  starting: number;
  addProcess: (pid: number) => void;
  resetProcess: () => void;
  processStarted: (pid: number) => void;
  processEnded: (pid: number) => void;
  isRunning: (pid: number) => boolean;
  /**
   * Takes the lock for an install or a launch at its click: refused while an id is listed or
   * another start is under way, so that two quick clicks never start two applications.
   */
  beginStart: () => boolean;
  endStart: () => void;
}

const counted = (running: ReadonlyMap<number, number>, pid: number, by: 1 | -1) => {
  const next = new Map(running);
  const n = (running.get(pid) ?? 0) + by;
  if (n > 0) next.set(pid, n);
  else next.delete(pid);
  return next;
};

export const useProcessStore = create<ProcessStore>((set, get) => ({
  pids: [],
  running: new Map(),
  starting: 0,
  addProcess: (pid) => set((s) => ({ pids: [pid, ...s.pids] })),
  resetProcess: () => set({ pids: [] }),
  processStarted: (pid) => set((s) => ({ running: counted(s.running, pid, 1) })),
  processEnded: (pid) => set((s) => ({ running: counted(s.running, pid, -1) })),
  isRunning: (pid) => get().running.has(pid),
  beginStart: () => {
    if (isLocked(get())) return false;
    set((s) => ({ starting: s.starting + 1 }));
    return true;
  },
  endStart: () => set((s) => ({ starting: Math.max(0, s.starting - 1) })),
}));

/** Install, launch and the choice of another user are refused while this holds. */
export const isLocked = (s: Pick<ProcessStore, "pids" | "starting">) => s.pids.length > 0 || s.starting > 0;
