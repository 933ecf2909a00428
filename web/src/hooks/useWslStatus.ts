import { useEffect, useRef, useState } from "react";
import { logInfo } from "../lib/log";
import { cleanLine, DISTRO_NAME, runWsl, WslStatus } from "../lib/wsl";

export const POLL_MS = 500;
/**
 * The most ticks under way at once. While wsl is slow, ticks overlap up to this many; while it
 * hangs, a tick that would start beyond them is skipped, so the calls waiting on wsl stay few
 * and, once it answers again, the status follows within a few ticks.
 */
export const MOST_TICKS = 8;
/**
 * How long one status query may take before the host ends its wsl and the tick fails. A wsl
 * that never returns would otherwise hold its tick's place for good, and with all of them
 * held the poll would stop. A healthy wsl answers far sooner, even on a loaded machine.
 */
export const STATUS_LIMIT_MS = 15_000;

/** Polls WSL until the distribution is found running (with its addresses) or missing. */
export function useWslStatus() {
  const [wslStatus, setWslStatus] = useState(WslStatus.NotRunning);
  const [wslIPs, setWslIPs] = useState<string[]>([]);
  const done = useRef(false);

  useEffect(() => {
    done.current = false;
    // Ticks are not serialised: one starts every period even while earlier ones wait on wsl,
    // up to MOST_TICKS at once.
    let underway = 0;
    const timer = setInterval(() => {
      if (underway >= MOST_TICKS) return;
      underway += 1;
      tick()
        .catch(() => {
          // A failed query is simply tried again on the next tick.
        })
        .finally(() => {
          underway -= 1;
        });
    }, POLL_MS);

    const finish = () => {
      done.current = true;
      clearInterval(timer);
    };

    const query = (args: string[]) => runWsl(args, STATUS_LIMIT_MS);

    async function tick() {
      await query([]);
      const list = await query(["-l"]);
      void logInfo(list);
      const present = list.split("\n").some((line) => cleanLine(line).includes(DISTRO_NAME));
      void logInfo(String(present));
      // A slower, older tick must not undo a final answer.
      if (done.current) return;
      if (!present) {
        setWslStatus(WslStatus.Missing);
        finish();
        return;
      }
      const runningList = await query(["-l", "--running", "-q"]);
      void logInfo("fetch wsl: " + runningList);
      const running = runningList.split("\n").some((line) => cleanLine(line) === DISTRO_NAME);
      console.log(running);
      if (done.current) return;
      setWslStatus(running ? WslStatus.Running : WslStatus.NotRunning);
      if (!running) return;
      const ips = await query(["hostname", "-I"]);
      if (done.current) return;
      setWslIPs(ips.split(" "));
      finish();
    }

    return () => clearInterval(timer);
  }, []);

  return { wslStatus, wslIPs };
}
