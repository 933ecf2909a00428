import { callCommand, currentWindowLabel } from "./core";

export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface PhysicalSize {
  width: number;
  height: number;
}
export interface Monitor {
  name?: string | null;
  position: PhysicalPosition;
  size: PhysicalSize;
  scaleFactor?: number;
}

function windowCall<T = void>(command: string, extra: Record<string, unknown> = {}): Promise<T> {
  return callCommand<T>(`plugin:window|${command}`, { label: currentWindowLabel(), ...extra });
}

export const minimize = () => windowCall("minimize");
export const close = () => windowCall("close");
export const outerSize = () => windowCall<PhysicalSize>("outer_size");
export const setAlwaysOnTop = (value: boolean) => windowCall("set_always_on_top", { value });
export const setPosition = (value: PhysicalPosition) => windowCall("set_position", { value });

/** The monitor holding the current window, or null. */
export async function currentMonitor(): Promise<Monitor | null> {
  return (await callCommand<Monitor | null>("plugin:window|current_monitor")) ?? null;
}
