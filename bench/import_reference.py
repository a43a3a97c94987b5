#!/usr/bin/python3
"""import_reference.py FILE: writes a roster of 30,000 groups to FILE as .xlsx, and prints how many milliseconds
openpyxl's read-only mode takes to read it, the best of three."""

import random
import sys
import timeit

import openpyxl

GROUPS = 30_000
SURNAMES = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹"
GIVEN_NAMES = "伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华文辉玲鹏宇浩凯婷雪琳晨欣怡博轩䶮"


def write_roster(path):
    chance = random.Random(1)

    def name():
        return chance.choice(SURNAMES) + "".join(chance.choices(GIVEN_NAMES, k=2))

    book = openpyxl.Workbook()
    book.active.append(["组别", "监考员甲", "监考员乙"])
    for number in range(1, GROUPS + 1):
        book.active.append([number, name(), name()])
    book.save(path)


def read_roster(path):
    book = openpyxl.load_workbook(path, read_only=True)
    rows = list(book.active.iter_rows(min_row=2, values_only=True))
    book.close()
    assert len(rows) == GROUPS


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    path = sys.argv[1]
    write_roster(path)
    print(round(1000 * min(timeit.repeat(lambda: read_roster(path), number=1, repeat=3))))


if __name__ == "__main__":
    main()
