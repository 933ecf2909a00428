import clsx from "clsx";
import { useState } from "react";

export interface Message {
  success: boolean;
  msg: string;
}

export function MessagePanel() {
  const [messages] = useState<Message[]>([]);
  return (
    <div className="mx-auto h-full w-full max-w-md px-4 pt-2">
      <div className="h-full rounded-md bg-white/10 px-4">
        {messages.map((m, i) => (
          <p key={i} className={clsx("whitespace-nowrap", m.success ? "text-white" : "text-red-500")}>
            {m.msg}
          </p>
        ))}
      </div>
    </div>
  );
}
