#!/usr/bin/env python3
"""Starts the platform stand-in; see standin/main.py for the options."""

import sys

# Keep the source tree free of byte-code caches.
sys.dont_write_bytecode = True

from standin.main import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
