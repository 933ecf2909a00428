import { beforeEach, describe, expect, it } from "vitest";
import { FakeShell } from "../test/fakeShell";
import { callerLocation, logError, logInfo } from "./log";

const v8 = (third: string) =>
  [
    "Error",
    "    at writeLog (http://x/assets/index-a.js:1:10)",
    "    at logInfo (http://x/assets/index-a.js:1:20)",
    third,
    "    at more (http://x/assets/index-a.js:9:9)",
  ].join("\n");

describe("callerLocation", () => {
  it.each([
    ["named function", v8("    at tick (http://x/assets/index-a.js:12:34)"), "tick@http://x/assets/index-a.js:12:34"],
    ["receiver and async word kept", v8("    at async Foo.bar (http://x/a.js:1:2)"), "async Foo.bar@http://x/a.js:1:2"],
    ["anonymous callback", v8("    at http://x/assets/index-a.js:5:6"), "<anonymous>@http://x/assets/index-a.js:5:6"],
    ["fewer than four lines", "Error\n    at writeLog (a.js:1:1)\n    at logInfo (a.js:1:2)", undefined],
    ["blank third frame", v8("   "), undefined],
    ["third frame without position", v8("    at <anonymous>"), undefined],
    [
      "form 2, native and anonymous frames skipped before counting",
      "writeLog@http://x/a.js:1:1\nlogInfo@http://x/a.js:2:2\nforEach@[native code]\n@http://x/a.js:3:3\ntick@http://x/a.js:4:4\n",
      "tick@http://x/a.js:4:4",
    ],
    ["form 2 too short", "writeLog@a.js:1:1\nlogInfo@a.js:2:2\n", undefined],
    ["empty", "", undefined],
    ["missing", undefined, undefined],
  ])("%s", (_name, stack, expected) => {
    expect(callerLocation(stack)).toBe(expected);
  });
});

describe("log records", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell();
  });

  it("sends level 3 for info and 5 for error, message unchanged, location of the caller", async () => {
    function namedCaller() {
      return logInfo("");
    }
    await namedCaller();
    await logError("boom");
    const [info, error] = shell.callsOf("plugin:log|log");
    expect(info.level).toBe(3);
    expect(info.message).toBe("");
    expect(info.location).toMatch(/^namedCaller@.*log\.test\.ts:\d+:\d+$/);
    expect(error.level).toBe(5);
    expect(error.message).toBe("boom");
    expect(Object.keys(error).sort()).toEqual(["level", "location", "message"]);
  });
});
