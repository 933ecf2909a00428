import { useEffect, useRef, useState } from "react";
import { logInfo } from "../lib/log";
import { cleanLine, DISTRO_NAME, runWsl, WslStatus } from "../lib/wsl";

export const POLL_MS = 500;

/** Polls WSL until the distribution is found running (with its addresses) or missing. */
export function useWslStatus() {
  const [wslStatus, setWslStatus] = useState(WslStatus.NotRunning);
  const [wslIPs, setWslIPs] = useState<string[]>([]);
  const done = useRef(false);

  useEffect(() => {
    done.current = false;
    // Ticks are not serialised: one starts every period even while earlier ones wait on wsl.
    const timer = setInterval(() => {
      tick().catch(() => {
        // A failed query is simply tried again on the next tick.
      });
    }, POLL_MS);

    const finish = () => {
      done.current = true;
      clearInterval(timer);
    };

    async function tick() {
      await runWsl([]);
      const list = await runWsl(["-l"]);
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
      const runningList = await runWsl(["-l", "--running", "-q"]);
      void logInfo("fetch wsl: " + runningList);
      const running = runningList.split("\n").some((line) => cleanLine(line) === DISTRO_NAME);
      console.log(running);
      if (done.current) return;
      setWslStatus(running ? WslStatus.Running : WslStatus.NotRunning);
      if (!running) return;
      const ips = await runWsl(["hostname", "-I"]);
      if (done.current) return;
      setWslIPs(ips.split(" "));
      finish();
    }

    return () => clearInterval(timer);
  }, []);

  return { wslStatus, wslIPs };
}
