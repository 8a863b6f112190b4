#!/usr/bin/env python3
"""Generates the three benchmark documents into a folder.

    bench/make_documents.py OUT_DIR [--seed N]

Each is a diploma explanatory note like the users' ones: the 30 title properties, a title page,
a first-page and a running header, a first-page footer and the GOST stamp in the running footer,
all showing the properties through DOCPROPERTY fields, then chapters of text with more fields,
tables and pictures.

    small.docx    about 35 KB,   ~50 fields, ~16 pages
    medium.docx   about 3 MB,   ~110 fields, ~100 pages, some pictures
    large.docx    about 48 MB,  ~330 fields, a 12 MB word/document.xml, 72 pictures

The text is Word-like: runs carry their own formatting and proofing marks, as after editing. The
pictures are PNGs of noise, so they do not compress. The same seed gives the same bytes.
"""

from __future__ import annotations

import argparse
import random
import struct
import sys
import zipfile
import zlib
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))
import make_examples as ex  # noqa: E402  (the shared WordprocessingML pieces)


@dataclass(frozen=True)
class Size:
    name: str
    fields: int          # DOCPROPERTY fields in all parts together
    document_xml: int    # bytes of word/document.xml, reached within one paragraph
    images: int
    image_bytes: int     # all pictures together
    table_every: int     # paragraphs between two tables, 0 for none


SIZES = [
    Size("small", fields=50, document_xml=110_000, images=1, image_bytes=16_000, table_every=0),
    Size("medium", fields=110, document_xml=1_000_000, images=8, image_bytes=2_950_000,
         table_every=60),
    Size("large", fields=330, document_xml=12_000_000, images=72, image_bytes=47_700_000,
         table_every=40),
]
# Written only when asked for by name (--only huge): the document of the memory target, with
# twice the text and the pictures of large.docx.
EXTRA_SIZES = [
    Size("huge", fields=330, document_xml=24_000_000, images=150, image_bytes=99_700_000,
         table_every=40),
]

WORDS = (
    "система заявка пользователь исполнитель отдел данные таблица запись отчёт срок состояние "
    "обращение регистрация назначение выполнение закрытие база модуль интерфейс форма список "
    "поле значение проверка ошибка процесс этап работа задача требование функция сервер клиент "
    "запрос ответ сеть доступ роль право журнал история уведомление сообщение почта телефон "
    "организация сотрудник руководитель нагрузка время период выборка индекс связь ключ атрибут "
    "сущность модель схема диаграмма вариант использование сценарий действие результат оценка "
    "показатель качество надёжность безопасность резервный копия восстановление настройка "
    "установка сопровождение документация испытание тест программа код компонент библиотека "
    "средство разработка проектирование анализ описание структура алгоритм обработка хранение "
    "передача поиск фильтр сортировка печать экспорт импорт файл каталог версия изменение "
    "новый основной дополнительный необходимый отдельный общий каждый полный средний быстрый "
    "простой удобный надёжный текущий следующий предыдущий последний первый важный позволяет "
    "обеспечивает содержит выполняет хранит показывает формирует проверяет получает передаёт "
    "определяет использует создаёт изменяет удаляет сохраняет открывает закрывает назначает "
    "для при после перед между через без над под по из на в с о и а но или также затем"
).split()
CHAPTER_TITLES = ["Анализ предметной области", "Проектирование информационной системы",
                  "Реализация программных модулей", "Испытание системы",
                  "Экономическое обоснование", "Охрана труда"]
BODY_RUN = ('<w:rPr><w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" '
            'w:cs="Times New Roman"/><w:sz w:val="28"/><w:szCs w:val="28"/>'
            '<w:lang w:val="ru-RU"/></w:rPr>')
CELL_RUN = ('<w:rPr><w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" '
            'w:cs="Times New Roman"/><w:sz w:val="24"/><w:szCs w:val="24"/>'
            '<w:lang w:val="ru-RU"/></w:rPr>')
# The title data of the sample document, which the benchmark documents carry too.
SAMPLE_VALUES = ex.stored_values(Path(__file__).resolve().parent.parent / "examples" /
                                 "diploma.docx")
KEYS = list(SAMPLE_VALUES)


def sentence(rng: random.Random) -> str:
    words = [rng.choice(WORDS) for _ in range(rng.randint(7, 16))]
    return words[0].capitalize() + " " + " ".join(words[1:]) + "."


def edited_runs(rng: random.Random, text: str, run_props: str) -> str:
    """Splits text into the short runs Word leaves after editing, with proofing marks."""
    words = text.split(" ")
    runs, start = [], 0
    while start < len(words):
        end = min(len(words), start + rng.randint(3, 9))
        chunk = " ".join(words[start:end]) + (" " if end < len(words) else "")
        run = ex.text_run(chunk, run_props)
        if rng.random() < 0.15:
            run = ('<w:proofErr w:type="spellStart"/>' + run + '<w:proofErr w:type="spellEnd"/>')
        runs.append(run)
        start = end
    return "".join(runs)


def field_for(number: int, values: dict[str, str]) -> str:
    """The body's field number n: the keys in turn, every tenth one as w:fldSimple."""
    key = KEYS[number % len(KEYS)]
    if number % 10 == 9:
        return ex.simple_docproperty(key, values[key], BODY_RUN)
    return ex.docproperty(key, values[key], BODY_RUN)


def text_paragraph(rng: random.Random, sentences: list[str], field: str = "") -> str:
    content = edited_runs(rng, " ".join(sentences), BODY_RUN)
    if field:
        content += ex.text_run(" (", BODY_RUN) + field + ex.text_run(").", BODY_RUN)
    return (f'<w:p><w:pPr><w:spacing w:after="0"/><w:rPr><w:lang w:val="ru-RU"/></w:rPr>'
            f"</w:pPr>{content}</w:p>")


def data_table(rng: random.Random, number: int) -> str:
    grid = [ex.TEXT_WIDTH // 5] * 5
    caption = ex.paragraph(ex.text_run(f"Таблица {number} – Атрибуты сущности"), "TableText",
                           before=240, after=120)
    rows = []
    for row_index in range(10):
        cells = []
        for width in grid:
            text = " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 3)))
            if row_index == 0:
                text = text.capitalize()
            cells.append(ex.cell(width, ex.paragraph(edited_runs(rng, text, CELL_RUN),
                                                     "TableText"), valign="top"))
        rows.append(ex.row(cells))
    return caption + ex.table(grid, rows)


def noise_png(rng: random.Random, width: int, height: int) -> bytes:
    """An RGB PNG of random pixels, stored without compression: it would not shrink anyway."""
    stride = width * 3
    pixels = rng.randbytes(stride * height)
    raw = b"".join(b"\x00" + pixels[y * stride:(y + 1) * stride] for y in range(height))

    def chunk(kind: bytes, data: bytes) -> bytes:
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 0))
            + chunk(b"IEND", b""))


def make_images(rng: random.Random, size: Size) -> list[ex.Image]:
    images = []
    for index in range(1, size.images + 1):
        pixels = size.image_bytes // size.images // 3
        width = rng.randint(4, 6) * 100 if pixels > 100_000 else 64
        height = max(16, int(pixels * rng.uniform(0.9, 1.1)) // width)
        images.append(ex.Image(f"image{index}.png", noise_png(rng, width, height),
                               f"rIdImage{index}"))
    return images


def picture(image: ex.Image, number: int) -> str:
    width, height = struct.unpack(">II", image.data[16:24])
    cx = ex.mm(150) * ex.EMU_PER_TWIP
    cy = cx * height // width
    shape_id = 100 + number
    drawing = (
        '<w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0">'
        f'<wp:extent cx="{cx}" cy="{cy}"/><wp:effectExtent l="0" t="0" r="0" b="0"/>'
        f'<wp:docPr id="{shape_id}" name="Рисунок {number}"/>'
        '<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect="1"/></wp:cNvGraphicFramePr>'
        '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">'
        f'<pic:pic><pic:nvPicPr><pic:cNvPr id="{shape_id}" name="{image.name}"/><pic:cNvPicPr/>'
        f'</pic:nvPicPr><pic:blipFill><a:blip r:embed="{image.rel_id}"/><a:stretch><a:fillRect/>'
        '</a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x="0" y="0"/>'
        f'<a:ext cx="{cx}" cy="{cy}"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>'
        "</pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>")
    return (ex.paragraph(f"<w:r>{drawing}</w:r>", "TitleLine", before=240)
            + ex.paragraph(ex.text_run(f"Рисунок {number} – Экранная форма"), "TitleLine",
                           after=240))


def fixed_field_count(values: dict[str, str]) -> int:
    """Fields that every document has: title page, headers and footers."""
    parts = [ex.title_page(values), ex.first_page_header(), ex.running_header(values),
             ex.first_page_footer(values), ex.stamp_footer(values)]
    return sum(ex.count_docproperty_fields(part) for part in parts)


def body(rng: random.Random, size: Size, values: dict[str, str], images: list[ex.Image]) -> str:
    """The title page, then chapters of paragraphs up to the wanted size, with the fields and
    pictures spread evenly over it."""
    title = ex.title_page(values)
    blocks, used = [title], len(title.encode())
    field_count = max(0, size.fields - fixed_field_count(values))
    fields_done = images_done = tables_done = 0
    chapter, section, index = -1, 0, 0
    while used < size.document_xml:
        progress = used / size.document_xml
        new_blocks = []
        if int(progress * len(CHAPTER_TITLES)) > chapter:
            chapter += 1
            heading = f"{chapter + 1} {CHAPTER_TITLES[chapter]}"
            new_blocks += [ex.page_break(), ex.paragraph(ex.text_run(heading), "Heading1")]
            section = 0
        elif index % 12 == 0:
            section += 1
            heading = f"{chapter + 1}.{section} {sentence(rng).rstrip('.')}"
            new_blocks.append(ex.paragraph(ex.text_run(heading), "Heading2"))
        fields = ""
        while fields_done < field_count and progress >= (fields_done + 1) / (field_count + 1):
            fields += field_for(fields_done, values)
            fields_done += 1
        sentences = [sentence(rng) for _ in range(rng.randint(3, 6))]
        new_blocks.append(text_paragraph(rng, sentences, fields))
        while images_done < len(images) and progress >= (images_done + 1) / (len(images) + 1):
            new_blocks.append(picture(images[images_done], images_done + 1))
            images_done += 1
        if size.table_every and index % size.table_every == size.table_every - 1:
            tables_done += 1
            new_blocks.append(data_table(rng, tables_done))
        index += 1
        blocks += new_blocks
        used += sum(len(block.encode()) for block in new_blocks)
    return "".join(blocks)


def build(out: Path, size: Size, seed: int) -> Path:
    rng = random.Random(f"{seed}-{size.name}")
    values = dict(SAMPLE_VALUES)
    images = make_images(rng, size)
    package = ex.DiplomaPackage(values, body(rng, size, values, images),
                                title=values["тема"], images=images)
    path = out / f"{size.name}.docx"
    # The large part is not re-parsed: its pieces are the ones checked in the small document.
    ex.write_package(path, package.parts(), check_xml=size.document_xml < 2_000_000)
    return path


def describe(path: Path) -> str:
    with zipfile.ZipFile(path) as archive:
        counts = {name: ex.count_docproperty_fields(archive.read(name).decode("utf-8"))
                  for name in archive.namelist()
                  if name.startswith("word/") and name.endswith(".xml")}
        document_size = archive.getinfo("word/document.xml").file_size
        images = sum(1 for name in archive.namelist() if name.startswith("word/media/"))
    per_part = ", ".join(f"{Path(name).stem} {count}" for name, count in counts.items() if count)
    return (f"{path.name}: {path.stat().st_size:,} bytes, word/document.xml {document_size:,} "
            f"bytes, {images} pictures, {sum(counts.values())} DOCPROPERTY fields ({per_part})")


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out", type=Path, help="folder to write into (a build folder)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the generator (default 1)")
    parser.add_argument("--only", choices=[size.name for size in SIZES + EXTRA_SIZES],
                        action="append", help="write only this size (may be repeated)")
    args = parser.parse_args(argv)
    for size in SIZES + EXTRA_SIZES:
        if (args.only and size.name not in args.only) or (not args.only and size in EXTRA_SIZES):
            continue
        print(describe(build(args.out, size, args.seed)), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
