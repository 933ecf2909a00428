import { describe, expect, it } from "vitest";
import { cmdArg } from "./cmdArg";

describe("cmdArg", () => {
  it.each([
    ["plain", "C:\\Lumen\\apps\\x.sh", "C:\\Lumen\\apps\\x.sh"],
    ["operators escaped", "C:\\R&D|x<y>z", "C:\\R^&D^|x^<y^>z"],
    ["caret and parentheses", "C:\\a^b(1)", "C:\\a^^b^(1^)"],
    ["percent cannot name a variable", "C:\\%PATH%", "C:\\%^PATH%^"],
    ["percent before an operator", "C:\\%&x", "C:\\%^&x"],
    ["double percent", "a%%b", "a%^%^b"],
    ["blank: quoted by the facility, left as is", "C:\\Program Files\\R&D (x)", "C:\\Program Files\\R&D (x)"],
    ["empty", "", ""],
  ])("%s", (_, text, expected) => {
    expect(cmdArg(text)).toBe(expected);
  });

  it.each([
    ["blank and percent", "C:\\a b\\%PATH%"],
    ["line break", "a\nb"],
    ["double quote", 'a"b'],
  ])("refuses %s", (_, text) => {
    expect(() => cmdArg(text)).toThrow(/cannot pass/);
  });
});
