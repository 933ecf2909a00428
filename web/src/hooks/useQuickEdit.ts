import { useCallback, useEffect, useRef } from "react";
import { executeCmd } from "../lib/cmdLine";
import { logInfo } from "../lib/log";

const REG_ADD = ["reg", "add", "HKCU\\Console", "/v", "QuickEdit", "/t", "REG_DWORD", "/d"];
const REG_QUERY = "reg query HKCU\\Console /v QuickEdit | findstr /ri REG_DWORD".split(" ");

/** Reads "0x1"-style or decimal registry data; anything else is no number. */
export function parseRegistryNumber(field: string | undefined): number | null {
  if (field === undefined) return null;
  if (/^0x[0-9a-f]+$/i.test(field)) return parseInt(field.slice(2), 16);
  if (/^[0-9]+$/.test(field)) return parseInt(field, 10);
  return null;
}

async function regAdd(data: string): Promise<void> {
  try {
    await executeCmd([...REG_ADD, data, "/f"]);
  } catch (e) {
    console.error(e);
  }
}

/**
 * The console's QuickEdit mode, switched off while launched applications run and set back to
 * the value read at start when they are stopped.
 */
export function useQuickEdit() {
  // undefined: not read (yet); null: read, but no usable number.
  const quickEditDefault = useRef<number | null | undefined>(undefined);

  useEffect(() => {
    executeCmd(REG_QUERY).then(
      (out) => {
        const field: string | undefined = out.stdout.trim().split(/\s+/)[2];
        quickEditDefault.current = parseRegistryNumber(field);
        void logInfo("Defualt QuickEdit: " + (field ?? "undefined"));
      },
      (e) => console.error(e),
    );
  }, []);

  const enableQuickEdit = useCallback(() => regAdd("1"), []);

  const disableQuickEdit = useCallback(() => {
    console.info("disable quickedit");
    return regAdd("0");
  }, []);

  const restoreQuickEdit = useCallback(async () => {
    console.info("restore quickedit");
    const value = quickEditDefault.current;
    // Nothing was read: leave the registry as it is rather than write a non-number.
    if (typeof value !== "number") return;
    await regAdd(String(value));
  }, []);

  return { enableQuickEdit, disableQuickEdit, restoreQuickEdit };
}
