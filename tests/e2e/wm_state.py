"""The duties of a window manager that the tests read back: _NET_WM_STATE and iconify requests.

A mapped GTK window asks for "keep above" with a _NET_WM_STATE client message to the root
window, and to be minimised with a WM_CHANGE_STATE message; with no window manager on Xvfb
nobody answers either. This applies each add/remove/toggle to the window's _NET_WM_STATE
property, iconifies a window that asks for it (unmapped, WM_STATE Iconic), and leaves the rest
(placement, focus, frames) alone. It prints "mapped <id>" for each top-level window that
appears, so a test can tell that a window was on screen even after its program ended.
Run: python3 wm_state.py (DISPLAY from the environment).
"""
import ctypes
import ctypes.util
import sys

MAP_NOTIFY = 19
CLIENT_MESSAGE = 33
SUBSTRUCTURE_NOTIFY = 1 << 19
XA_ATOM = 4
PROP_MODE_REPLACE = 0
ICONIC_STATE = 3


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class MapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", ClientMessage), ("map", MapEvent),
                ("pad", ctypes.c_long * 24)]


def main():
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(Event)]
    x.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
        ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong))]
    x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                  ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XUnmapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

    # A window may be gone by the time its message is read (a program that ends at once): like
    # any window manager, take no X error as fatal, or no later window would be reported.
    error_handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    x.XSetErrorHandler.argtypes = [error_handler]
    ignore_errors = error_handler(lambda display, error: 0)
    x.XSetErrorHandler(ignore_errors)

    dpy = x.XOpenDisplay(None)
    if not dpy:
        sys.exit("cannot open the display")
    state = x.XInternAtom(dpy, b"_NET_WM_STATE", 0)
    change_state = x.XInternAtom(dpy, b"WM_CHANGE_STATE", 0)
    wm_state = x.XInternAtom(dpy, b"WM_STATE", 0)
    x.XSelectInput(dpy, x.XDefaultRootWindow(dpy), SUBSTRUCTURE_NOTIFY)
    x.XFlush(dpy)
    print("ready", flush=True)
    event = Event()
    while True:
        x.XNextEvent(dpy, ctypes.byref(event))
        if event.type == MAP_NOTIFY and not event.map.override_redirect:
            print(f"mapped {event.map.window:#x}", flush=True)
            continue
        if event.type != CLIENT_MESSAGE:
            continue
        if event.client.message_type == change_state and event.client.data[0] == ICONIC_STATE:
            win = event.client.window
            x.XUnmapWindow(dpy, win)
            iconic = (ctypes.c_ulong * 2)(ICONIC_STATE, 0)
            x.XChangeProperty(dpy, win, wm_state, wm_state, 32, PROP_MODE_REPLACE, iconic, 2)
            x.XFlush(dpy)
            continue
        if event.client.message_type != state:
            continue
        win, (action, first, second) = event.client.window, event.client.data[:3]
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ulong)()
        current = []
        if x.XGetWindowProperty(dpy, win, state, 0, 64, 0, XA_ATOM, ctypes.byref(kind),
                                ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                ctypes.byref(data)) == 0 and data:
            current = [data[i] for i in range(count.value)]
            x.XFree(data)
        for atom in (first, second):
            atom &= 0xFFFFFFFF
            if not atom:
                continue
            on = atom in current
            if action == 1 or (action == 2 and not on):
                current += [] if on else [atom]
            elif on:
                current.remove(atom)
        values = (ctypes.c_ulong * max(len(current), 1))(*current)
        x.XChangeProperty(dpy, win, state, XA_ATOM, 32, PROP_MODE_REPLACE, values, len(current))
        x.XFlush(dpy)


if __name__ == "__main__":
    main()
