import { create } from "zustand";

export interface ProcessStore {
  /** Ids of the command interpreters the page started, newest first. */
  pids: number[];
  /** Installs and launches clicked whose ids are not yet listed (or whose start failed). */
  starting: number;
  addProcess: (pid: number) => void;
  resetProcess: () => void;
  /**
   * Takes the lock for an install or a launch at its click: refused while an id is listed or
   * another start is under way, so that two quick clicks never start two applications.
   */
  beginStart: () => boolean;
  endStart: () => void;
}

export const useProcessStore = create<ProcessStore>((set, get) => ({
  pids: [],
  starting: 0,
  addProcess: (pid) => set((s) => ({ pids: [pid, ...s.pids] })),
  resetProcess: () => set({ pids: [] }),
  beginStart: () => {
    if (isLocked(get())) return false;
    set((s) => ({ starting: s.starting + 1 }));
    return true;
  },
  endStart: () => set((s) => ({ starting: Math.max(0, s.starting - 1) })),
}));

/** Install, launch and the choice of another user are refused while this holds. */
export const isLocked = (s: Pick<ProcessStore, "pids" | "starting">) => s.pids.length > 0 || s.starting > 0;
