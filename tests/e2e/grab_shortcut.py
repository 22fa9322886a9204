#!/usr/bin/python3
"""Another program that holds Ctrl+Alt+Space: grabs it on the root window in
every Caps Lock / Num Lock variant, prints "grabbed" and sleeps until ended."""
import ctypes
import ctypes.util
import signal
import sys

CONTROL, ALT, CAPS_LOCK, NUM_LOCK = 1 << 2, 1 << 3, 1 << 1, 1 << 4
XK_SPACE = 0x20
GRAB_MODE_ASYNC = 1

x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XKeysymToKeycode.restype = ctypes.c_ubyte
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [
    ctypes.c_void_p,
    ctypes.c_int,
    ctypes.c_uint,
    ctypes.c_ulong,
    ctypes.c_int,
    ctypes.c_int,
    ctypes.c_int,
]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

errors = []
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
on_error = ERROR_HANDLER(lambda display, event: errors.append(event) or 0)
x.XSetErrorHandler(on_error)

display = x.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
root = x.XDefaultRootWindow(display)
keycode = x.XKeysymToKeycode(display, XK_SPACE)
for locks in (0, CAPS_LOCK, NUM_LOCK, CAPS_LOCK | NUM_LOCK):
    x.XGrabKey(display, keycode, CONTROL | ALT | locks, root, 1, GRAB_MODE_ASYNC, GRAB_MODE_ASYNC)
x.XSync(display, 0)
if errors:
    sys.exit("the X server refused the grab")
print("grabbed", flush=True)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
while True:
    signal.pause()
