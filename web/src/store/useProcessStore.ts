import { create } from "zustand";

export interface ProcessStore {
  /** Ids of the command interpreters the page started, newest first. */
  pids: number[];
  addProcess: (pid: number) => void;
  resetProcess: () => void;
}

export const useProcessStore = create<ProcessStore>((set) => ({
  pids: [],
  addProcess: (pid) => set((s) => ({ pids: [pid, ...s.pids] })),
  resetProcess: () => set({ pids: [] }),
}));
