"""Places in the repository, found from this file's own place in it."""

import os

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPTS = os.path.join(REPO, 'scripts')
# Runs a Windows program under Wine in the build's own prefix.
WINE_RUN = os.path.join(SCRIPTS, 'wine-run')


def windows_path(path):
    """The path under which Wine's programs see a Linux file (drive Z:)."""
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def install_in_program_files(prefix, out_dir, name='Devozore'):
    """Makes the output folder OUT_DIR the program's installation in the
    Program Files folder of the Wine prefix PREFIX, as the installer lays it
    out (C:\\Program Files\\NAME), through a symbolic link, and returns the
    Linux path of devozore.exe through it: the program sets up the service
    only from inside Program Files."""
    program_files = os.path.join(prefix, 'drive_c', 'Program Files')
    os.makedirs(program_files, exist_ok=True)
    link = os.path.join(program_files, name)
    if os.path.islink(link) and os.readlink(link) == os.path.abspath(out_dir):
        return os.path.join(link, 'devozore.exe')
    if os.path.islink(link) or os.path.isfile(link):
        os.remove(link)
    elif os.path.isdir(link):
        raise RuntimeError('%s is a real installation; remove it first' % link)
    os.symlink(os.path.abspath(out_dir), link)
    return os.path.join(link, 'devozore.exe')
