import { callCommand } from "./core";

/** Sends one record to the host's log facility; `location` is left out when not known. */
export function log(level: number, message: string, location?: string): Promise<void> {
  const record: Record<string, unknown> = { level, message };
  if (location !== undefined) record.location = location;
  return callCommand<void>("plugin:log|log", record);
}
