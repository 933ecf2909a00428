import { Select } from "@headlessui/react";
import clsx from "clsx";
import { isLocked, useProcessStore } from "../store/useProcessStore";

export function UserSelect({ users, onChange }: { users: string[]; onChange: (user: string) => void }) {
  const busy = useProcessStore(isLocked);
  return (
    // Explicit `disabled`: it must win over the surrounding Field's disabled state.
    <Select
      disabled={busy}
      onChange={(e) => onChange(e.target.value)}
      className={clsx(
        "ml-2 block w-full appearance-none rounded-lg border-none bg-white/5 px-3 py-1.5 text-sm/6 text-white",
        "focus:outline-none data-[focus]:outline-2 data-[focus]:-outline-offset-2 data-[focus]:outline-white/25",
        "*:text-black",
      )}
    >
      {users.map((user, i) => (
        <option key={`${i}:${user}`} value={user}>
          {user}
        </option>
      ))}
    </Select>
  );
}
