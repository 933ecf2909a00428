/**
 * Arguments for the command interpreter's line.
 *
 * The shell facility joins the interpreter's arguments into one command line, wrapping an
 * argument in double quotes only when it holds a blank or a tab. The interpreter then reads
 * that line itself: outside quotes "&", "|", "<", ">" run or redirect other commands and "^"
 * escapes, "(" and ")" group, and "%NAME%" is replaced by a variable's value everywhere. A
 * folder name such as "R&D" would therefore make it run something else. `cmdArg` gives the
 * text that reaches the started program unchanged.
 */

const OPERATORS = "^&|<>()";

export class UnsafeArgumentError extends Error {
  constructor(text: string, why: string) {
    super(`cannot pass ${JSON.stringify(text)} to the command interpreter: ${why}`);
    this.name = "UnsafeArgumentError";
  }
}

export function cmdArg(text: string): string {
  // A line break ends the interpreter's command; a quote would turn its quoting around.
  if (/[\r\n"]/.test(text)) throw new UnsafeArgumentError(text, "it holds a line break or a double quote");
  if (text === "" || /[ \t]/.test(text)) {
    // Quoted by the facility: the operators are plain characters there, but "%" still
    // expands and no escape exists inside quotes.
    if (text.includes("%")) throw new UnsafeArgumentError(text, "it holds both a blank and a percent sign");
    return text;
  }
  let out = "";
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (OPERATORS.includes(c)) {
      out += "^" + c;
    } else if (c === "%") {
      // "%^NAME%" names no variable, so it stays; the caret then goes and leaves "%NAME%".
      // An operator after it brings its own caret.
      out += i + 1 < text.length && OPERATORS.includes(text[i + 1]) ? "%" : "%^";
    } else {
      out += c;
    }
  }
  return out;
}
