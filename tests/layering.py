"""The folders' layering: a folder includes only the folders below it, and only the station's own
folders reach the graphics library. Run with the source tree's root as the argument."""
import pathlib
import re
import sys

# Lowest first; folders of one level do not include each other.
LEVELS = [
    {'sample'},
    {'station', 'bursts', 'acquisition', 'fluxlog', 'display'},
    {'logs'},
    {'plot'},
    {'network'},
    {'web'},
    {'app'},
]
# The graphics library's header, where the station draws, ticks or reads keys.
ALLEGRO_FOLDERS = {'acquisition', 'display', 'app'}
INCLUDE = re.compile(r'^#include\s+(?:"([a-z_]+)/[^"]+"|<(allegro\.h)>)', re.MULTILINE)


def level_of(folder):
    return next(number for number, level in enumerate(LEVELS) if folder in level)


def faults(root):
    for folder in sorted(set().union(*LEVELS)):
        for source in sorted((root / folder).glob('*.[ch]*')):
            for included, allegro in INCLUDE.findall(source.read_text()):
                name = source.relative_to(root)
                if allegro and folder not in ALLEGRO_FOLDERS:
                    yield '%s includes <allegro.h>: only %s may' % (name, ', '.join(sorted(ALLEGRO_FOLDERS)))
                elif included and included != folder and (included not in set().union(*LEVELS)
                                                          or level_of(included) >= level_of(folder)):
                    yield '%s includes %s/, which is not below %s/' % (name, included, folder)


def main():
    found = list(faults(pathlib.Path(sys.argv[1])))
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
