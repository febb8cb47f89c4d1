#!/usr/bin/env python3
"""Adds up the JUnit-style reports of the test runners and prints one closing line."""
import pathlib
import sys
import xml.etree.ElementTree as ET


def main(dirs):
    passed = failed = skipped = 0
    for d in dirs:
        for report in sorted(pathlib.Path(d).glob('*.xml')):
            root = ET.parse(report).getroot()
            suites = [root] if root.tag == 'testsuite' else root.findall('testsuite')
            for suite in suites:
                for case in suite.iter('testcase'):
                    if case.find('failure') is not None or case.find('error') is not None:
                        failed += 1
                    elif case.find('skipped') is not None or case.get('result') == 'suppressed':
                        skipped += 1
                    else:
                        passed += 1
    line = f'{passed} passed, {failed} failed'
    if skipped:
        line += f', {skipped} skipped'
    print('summary: ' + line)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
