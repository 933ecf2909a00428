import { useEffect, useState } from "react";
import { runWsl } from "../lib/wsl";

export const LIST_USERS = "getent passwd {1000..2000} | cut -d: -f1";

/** The distribution's users (ids 1000 to 2000), fetched each time `enabled` turns true. */
export function useWslUsers(enabled: boolean) {
  const [users, setUsers] = useState<string[]>([]);
  const [currentUser, setCurrentUser] = useState<string | undefined>(undefined);

  useEffect(() => {
    if (!enabled) return;
    runWsl(["-e", "bash", "-c", LIST_USERS]).then(
      (reply) => {
        const names = reply.split(/\r?\n/);
        setUsers(names);
        setCurrentUser(names[0]);
      },
      (e) => console.error(e),
    );
  }, [enabled]);

  return { users, currentUser, setCurrentUser };
}
