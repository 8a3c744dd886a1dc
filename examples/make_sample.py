#!/usr/bin/env python3
"""Writes the bundled sample: a small drive of boring-log data sets, the older
release's directory (soil-name masters and item lists) and a settings folder.
Every file is Shift-JIS with CR LF line ends, as the programs write them.

Run from anywhere: python3 examples/make_sample.py
"""
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "sample")


def write(rel, lines, raw=None):
    path = os.path.join(SAMPLE, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        if raw is not None:
            f.write(raw)
        else:
            f.write("".join(l + "\r\n" for l in lines).encode("cp932"))


def pad20(name):
    b = name.encode("cp932")
    return (b + b" " * 20)[:20].decode("cp932")


def master(rel, entries, blank):
    lines = []
    for code, name in entries:
        c = (" %03d" % code) if blank else ("%04d" % code)
        lines.append(c + "," + pad20(name) + ",    ,    ,    ,    ")
    write(rel, lines)


if os.path.isdir(SAMPLE):
    shutil.rmtree(SAMPLE)

# --- the older release's directory ---------------------------------------
master("oldpat/KISHITU.TXT", [
    (1, "玉石"), (2, "転石"), (2000, "泥岩"),
    (5000, "粘土"), (5001, "砂"), (5002, "礫"), (5003, "シルト"),
    (5004, "粘土（火山灰）"), (5005, "砂質シルト"), (5006, "ローム"),
    (5500, "盛土"),
], blank=False)
master("oldpat/SHITU.TXT", [
    (1, "砂質"), (2, "粘土質"), (3, "シルト質"), (4, "礫質"), (400, "有機質"),
], blank=True)
master("oldpat/MAJIRI.TXT", [
    (1, "礫混じり"), (2, "砂混じり"), (3, "貝殻混り"), (200, "腐植物混じり"),
    (400, "有機物混じり"),
], blank=True)
master("oldpat/KONNYU.TXT", [
    (1, "貝殻"), (2, "木片"), (5, "腐植物"), (12, "軽石"),
], blank=False)
items9 = ["含水比", "土粒子密度", "粒度", "液性限界", "塑性限界", "湿潤密度",
          "一軸圧縮", "三軸圧縮", "圧密", "透水", "", "", "", "", ""]
items22 = ["含水比", "粒度", "湿潤密度", "ｐＨ", "強熱減量", "一軸圧縮",
           "ＣＢＲ", "", "", "", "", "", "", "", ""]
write("oldpat/L9.txt", ["%d,%s" % (i + 1, n) for i, n in enumerate(items9)])
write("oldpat/L22.txt", ["%d,%s" % (i + 1, n) for i, n in enumerate(items22)])

# --- settings -------------------------------------------------------------
write("settings/Vuzure32.ini", ["[VUZURE]", "C:\\VUZURE\\PAT\\"])
# The older release's directory, relative to the folder the program runs in.
write("settings/Vuzure.ini", ["[VUZURE]", "oldpat/"])


# --- the drive ------------------------------------------------------------
def dataset(rel, layers, titles=True, cnt="keep", full=False):
    d = "drive/" + rel + "/"
    if titles:
        t1 = [""] * 23
        t1[0] = "東北自動車道（仮称）改築工事に伴う地質調査業務委託　その２"
        t1[1] = "宮城県仙台市青葉区一番町一丁目"
        t1[2] = "B-1"
        t1[3:9] = ["2025", "10", "14", "2025", "10", "21"]
        t1[9] = "株式会社　東北地盤コンサルタント　調査第一部"
        t1[10:16] = ["2025", "10", "14", "2025", "10", "21"]
        t1[16] = "仙台河川国道事務所"
        t1[17] = "担当　佐藤"
        t1[18] = "38.2601"
        t1[19] = "140.8820"
        t1[20] = "ロータリー式"
        t1[21] = "YBM-05"
        t1[22] = "オイルフィード"
        write(d + "titl01.txt", t1)
        t2 = [""] * 31
        t2[0] = "B-1"
        t2[14] = "90°"
        t2[15] = "鉛直"
        t2[16] = "TP"
        t2[18] = "12.35"
        t2[19] = "15.00"
        t2[20] = "GL"
        t2[22] = "-1.20"
        t2[24] = "66"
        t2[25] = "12.5"
        t2[26] = "2.675"
        t2[27] = "標準貫入試験"
        t2[28] = "室内土質試験"
        t2[29] = "孔内水平載荷試験"
        t2[30] = "備考なし"
        write(d + "titl02.txt", t2)
        write(d + "titl03.txt", ["予備", "欄"])
    if cnt == "keep":
        write(d + "CNT.TXT", ["", "", "", "", "25", "40", "", "", "", ""])
    elif cnt == "empty":
        write(d + "CNT.TXT", [], raw=b"")
    write(d + "X1.TXT", ["%d,%s,0,%s" % (i + 1, depth, name) for i, (depth, name) in enumerate(layers)])
    if not full:
        return
    write(d + "X4.TXT", ["1,1.50,0,0,貝殻", "2,3.20,0,0,木片", "3,5.80,0,0,炭化物"])
    write(d + "X11.TXT", ["1,1.15,3,0,ゆるい", "2,2.15,12.5,0,中位の締まり具合で均質",
                          "3,3.15,,0,"])
    write(d + "X3.TXT", ["1,1.20,暗褐,0,軟らかい,0,  上部に植物根を混入する  ",
                         "2,4.50,灰,0,中位,0,細砂を主体とする"])
    write(d + "X12.TXT", ["1,1.20,表層は盛土で礫を多く混入する。下部ほど含水が高く、指圧で容易に変形する。",
                          "2,4.50,"])
    write(d + "X120.TXT", ["1,2.00,孔内水位 GL-1.20m（掘削終了時）"])
    write(d + "X5.TXT", ["1,1.00,3,0,1,1,1,0,\"1 \",,2", "2,2.00,12,0,4,4,4,0,,,"])
    write(d + "X5.hed", ["N値,打撃回数"])
    write(d + "X5.hd2", ["深度,貫入量"])
    for name, rows in (("R30", ["1,1.00,3,0,2,0"]), ("R32", ["1,2.00,15,0,1,0", "2,3.00,7 ,0,,0"]),
                       ("R35", ["1,4.00,100,0,5,0"])):
        write(d + name + ".TXT", rows)
    write(d + "R41.TXT", ["1,1.00,10,20,30,,,,,,", "2,2.00,11,21,31,5,6,,,,",
                          "3,3.00,12,22,32,,,1,2,3,4"])
    write(d + "X14.TXT", ["1,1.00,1.850,2.650", "2,2.00,a,b"])
    write(d + "R72.TXT", ["1,1.00,12,3,4,0,5,試料は乱れの少ない状態で採取した",
                          "2,2.00,7,1,2,0,3,"])
    write(d + "R13.TXT", ["1,1.00,粘土,0", "2,2.00,砂質シルト,0"])
    x6 = []
    for i, (names) in enumerate((["含水比", "粒度"], ["ｐＨ", "湿潤密度"], ["一軸圧縮"])):
        f = ["%d" % (i + 1), "T-%d" % (i + 1), "%d" % (i + 1), "0", "1.00", "1.80", "1", "2"]
        f += ["0"] * 20
        f += (names + [""] * 20)[:20]
        f += ["0"] * 20
        x6.append(",".join(f))
    write(d + "X6.TXT", x6)
    x7 = []
    for i in range(2):
        f = ["%d" % (i + 1), "P-%d" % (i + 1), "0", "0", "%d.25" % (i + 1), "%d.5" % (i + 2), "0", "0"]
        codes = [""] * 20
        codes[3] = "A%d" % (i + 1)
        values = [""] * 20
        values[1] = "12.3"
        values[11] = "45.6"
        f += codes + [""] * 20 + values
        x7.append(",".join(f))
    write(d + "X7.TXT", x7)
    write(d + "L200.TXT", ["1,1.00,2.00,1.5,2.25,9,12.349,3,4,9,5,6,7,9,8",
                           "2,2.00,3.00,,,,,0.5,0.25,,0.125,-1,-2,,-3"])
    write(d + "L201.TXT", ["1,1.5,0.25,3.0,0,4.5,0,0,0,0,0,0,0,0,0",
                           "2,0.7,0.1,,0,,0,0,0,0,0,0,0,0,0"])
    write(d + "L202.TXT", ["1,3.00,1.50,12.5,0,0,0,0,0,0,0,0,0,0,0"])
    write(d + "K100.TXT", ["K100,試験結果一覧", "1,2,3"])


dataset("現場A/B-1", [
    ("1.20", "表土"),
    ("2.50", "礫混じり砂質粘土"),
    ("4.00", "砂と粘土の互層"),
    ("5.30", "砂礫混り粘土"),
    ("6.80", "火山灰質粘土"),
    ("8.00", "砂質シルト"),
    ("9.50", "有機質粘土"),
    ("10.00", "粘土"),
], full=True)
dataset("現場A/B-2", [("0.80", "盛土"), ("3.00", "シルトと砂の互層"), ("4.20", "砂泥互層")],
        titles=False, cnt="empty")
dataset("現場A/B-2/追加ボーリング", [("1.00", "貝殻混じり砂"), ("2.00", "粘土（火山灰）")],
        titles=False, cnt="missing")
# Already converted: its N1A.txt has content, so it is passed over.
dataset("現場B/B-3", [("1.00", "粘土")], titles=False)
write("drive/現場B/B-3/N1A.txt", ["  1,   1.00,000,000,5000,000,000,0000"])
# An X1.txt of zero bytes is not a data set; the folder below it is.
write("drive/現場B/空データ/X1.TXT", [], raw=b"")
dataset("現場B/空データ/B-4", [("2.00", "礫"), ("3.00", "軽石混じり砂")], titles=False)
# Folders named TYUJYOU directly under the drive are never converted.
dataset("TYUJYOU/B-9", [("1.00", "粘土")], titles=False)
