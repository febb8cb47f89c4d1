"""File names of the volumes of a multi-volume set, under either numbering."""
import os


def volume_names(stem, count, new_naming=False, first_extension='zef'):
    """Names of `count` volumes: the first carries first_extension ('exe' for a self-extractor).

    Old numbering: stem.zef (or .exe), stem.z00, stem.z01, ...
    New numbering: stem.part1.zef (or .exe), stem.part2.zef, ...
    """
    if new_naming:
        return ['%s.part%d.%s' % (stem, k + 1, first_extension if k == 0 else 'zef')
                for k in range(count)]
    return ['%s.%s' % (stem, first_extension)] + ['%s.z%02d' % (stem, k) for k in range(count - 1)]


def write_set(folder, stem, volumes, new_naming=False, module=None):
    """Writes the volumes into folder; with a module the first one is a self-extractor.

    Answers the paths written, first volume first.
    """
    from .sfx import assemble
    names = volume_names(stem, len(volumes), new_naming, 'exe' if module is not None else 'zef')
    paths = []
    for k, (name, data) in enumerate(zip(names, volumes)):
        if k == 0 and module is not None:
            data = assemble(module, data)
        path = os.path.join(folder, name)
        with open(path, 'wb') as f:
            f.write(data)
        paths.append(path)
    return paths
