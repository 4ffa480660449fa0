"""Places in the repository, found from this file's own place in it."""

import os

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPTS = os.path.join(REPO, 'scripts')
# Runs a Windows program under Wine in the build's own prefix.
WINE_RUN = os.path.join(SCRIPTS, 'wine-run')


def windows_path(path):
    """The path under which Wine's programs see a Linux file (drive Z:)."""
    return 'Z:' + os.path.abspath(path).replace('/', '\\')
