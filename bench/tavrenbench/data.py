# SPDX-License-Identifier: GPL-2.0-only
"""Generated data of the scenarios, kept under bench/data/ and made again only
when the parameters that shaped it change."""

import json
import os
import random
import shutil
import subprocess
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT / "bench" / "data"
DEMO = ROOT / "resources" / "demo"

# Raised whenever the way a data set is made changes, so old sets are rebuilt.
LAYOUT_VERSION = 1


def _random_file(path, size, chunk=4 << 20):
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "wb") as out:
        left = size
        while left:
            piece = min(left, chunk)
            out.write(os.urandom(piece))
            left -= piece


def _release_files(tree):
    """The news and licence files every release carries; the launcher patches
    them first."""
    tree.mkdir(parents=True, exist_ok=True)
    for name in ("tavrennews.rtf", "License.rtf"):
        shutil.copyfile(DEMO / name, tree / name)


def calc(tree, compress=True):
    """Writes the tree's checksum summary; compresses every file as a patch
    server's tree is, unless `compress` is false (an installation's summary)."""
    args = ["icepatch2calc"] + ([] if compress else ["-Z"]) + [str(tree)]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


class DataSet:
    """A directory under bench/data/ with a stamp naming what it was made from."""

    def __init__(self, name, params, make):
        self.path = DATA / name
        self.params = params
        self._params = dict(params, layout=LAYOUT_VERSION)
        self._make = make

    def ensure(self, log):
        stamp = self.path / "stamp.json"
        if stamp.exists() and json.loads(stamp.read_text()) == self._params:
            return self.path
        log(f"preparing {self.path.relative_to(ROOT)} ...")
        shutil.rmtree(self.path, ignore_errors=True)
        self.path.mkdir(parents=True)
        self._make(self.path, **{k: v for k, v in self._params.items() if k != "layout"})
        stamp.write_text(json.dumps(self._params))
        return self.path


def _make_big(path, files, mib):
    """A release of `files` files of `mib` MiB of incompressible data, half in
    the game client's tree, half in the asset tree."""
    tree = path / "server"
    _release_files(tree)
    for n in range(files):
        sub = "Code/Gameclient/win32/GameClient/Data" if n % 2 else "q/PublicRelease"
        _random_file(tree / sub / f"pack{n}.q", mib << 20)
    calc(tree)


def big(quick):
    return DataSet("big-quick" if quick else "big", dict(files=4, mib=2 if quick else 256), _make_big)


def _make_small(path, files, dirs, seed):
    """A release of many small files of 1 to 8 KiB spread over directories of
    both trees."""
    rng = random.Random(seed)
    tree = path / "server"
    _release_files(tree)
    for n in range(files):
        d = n % dirs
        top = "Code/Gameclient/win32/GameClient/Data" if d % 2 else "q"
        target = tree / top / f"dir{d:03d}" / f"file{n:05d}.dat"
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(rng.randbytes(rng.randint(1024, 8192)))
    calc(tree)


def small(quick):
    params = dict(files=400, dirs=8, seed=7) if quick else dict(files=20000, dirs=200, seed=7)
    return DataSet("small-quick" if quick else "small", params, _make_small)


def link_small(quick):
    params = dict(files=100, dirs=4, seed=7) if quick else dict(files=5000, dirs=50, seed=7)
    return DataSet("link-small-quick" if quick else "link-small", params, _make_small)


def link_big(quick):
    return DataSet("link-big-quick" if quick else "link-big", dict(files=4, mib=1 if quick else 64), _make_big)


def _make_signing(path, archive_mib, files, file_kib):
    """A release folder as a publisher has it before signing: an asset archive
    and many files of incompressible data, with the version file, the news and
    the licence; nothing compressed yet."""
    tree = path / "release"
    _release_files(tree)
    _random_file(tree / "q/PublicRelease/assets.q", archive_mib << 20)
    (tree / "q/PublicRelease/assets.ver").write_text("1\n")
    for n in range(files):
        _random_file(tree / f"Code/Gameclient/win32/GameClient/Data/file{n:03d}.dat", file_kib << 10)


def signing(quick):
    params = dict(archive_mib=4, files=8, file_kib=256) if quick else dict(archive_mib=128, files=32, file_kib=1024)
    return DataSet("signing-quick" if quick else "signing", params, _make_signing)


def _make_signed(path, source, publish, key):
    """The release files of `source` (a server tree), signed with the
    benchmarks' key by the publisher's tool as release 1: the same content as
    the unsigned scenario serves."""
    tree = path / "server"
    bookkeeping = lambda _, names: [n for n in names if n.endswith(".bz2") or n in ("IcePatch2.sum", "IcePatch2.log")]
    shutil.copytree(source, tree, ignore=bookkeeping)
    # The tool keeps the numbers it signed beside the key: each signing starts
    # from a copy that has signed none.
    with tempfile.TemporaryDirectory() as keys:
        copy = Path(keys) / "publisher.pem"
        shutil.copyfile(key, copy)
        subprocess.run([publish, "release", "--key", str(copy), "--channel", "Public Release", "--number", "1",
                        str(tree)], check=True, stdout=subprocess.DEVNULL)


def signed(dataset, log, build):
    """`dataset`'s release signed with the key the benchmark build made (in
    bench/signed-key/); signed again when either changes."""
    source = dataset.ensure(log) / "server"
    key = Path(build) / "bench" / "signed-key" / "publisher.pem"
    public = (Path(build) / "bench" / "signed-key" / "publisher.pub").read_text()
    params = dict(source=json.loads((dataset.path / "stamp.json").read_text()), public=public)

    def make(path, source, public):
        _make_signed(path, dataset.path / "server", str(Path(build) / "tavren-publish"), key)

    return DataSet(dataset.path.name + "-signed", params, make)


def compressed_bytes(tree):
    """What a fresh installation from `tree` downloads: the sizes its summary
    lists for files with something to fetch (the compressed sizes)."""
    total = 0
    for line in (Path(tree) / "IcePatch2.sum").read_text().splitlines():
        size = int(line.split("\t")[2])
        if size > 0:
            total += size
    return total


def _make_delta_file(old, new, delta, *options):
    """The delta from `old` to `new`. With "-n" it carries no checksums of
    either file, so applying it skips the tool's MD5 check of both."""
    delta.parent.mkdir(parents=True, exist_ok=True)
    args = ["xdelta", "delta", *options, "-m", "64M", str(old), str(new), str(delta)]
    # xdelta exits with 1 when the files differ, which they do.
    status = subprocess.run(args).returncode
    if status not in (0, 1) or not delta.exists():
        raise RuntimeError(f"{' '.join(args)} failed with {status}")
    return delta


def _make_delta(path, mib, blocks, seed, unchecked):
    """Version 1 and version 2 of the asset archive, `blocks` scattered 4 KiB
    blocks apart; the prepatch server's tree with the delta from 1 to 2 (and,
    if `unchecked`, a second tree with that delta made without checksums); the
    release of version 2; an installation of version 1 with its summary."""
    rng = random.Random(seed)
    work = path / "tmp"
    work.mkdir()
    old = work / "assets.q.1"
    new = work / "assets.q.2"
    _random_file(old, mib << 20)
    shutil.copyfile(old, new)
    block_count = (mib << 20) // 4096
    with open(new, "r+b") as archive:
        for block in rng.sample(range(block_count), blocks):
            archive.seek(block * 4096)
            archive.write(rng.randbytes(4096))
    deltas = {"prepatch": _make_delta_file(old, new, work / "assets_1.delta")}
    if unchecked:
        deltas["prepatch-unchecked"] = _make_delta_file(old, new, work / "unchecked" / "assets_1.delta", "-n")

    client = "Code/Gameclient/win32/GameClient/Binary/GameClient.exe"
    release = path / "release"
    _release_files(release)
    (release / "q/PublicRelease").mkdir(parents=True)
    shutil.copyfile(new, release / "q/PublicRelease/assets.q")
    (release / "q/PublicRelease/assets.ver").write_text("2\n")
    _random_file(release / client, 1 << 20)
    calc(release)

    for tree, made in deltas.items():
        prepatch = path / tree
        (prepatch / "q/PublicRelease").mkdir(parents=True)
        shutil.move(made, prepatch / "q/PublicRelease/assets_1.delta")
        calc(prepatch)

    installed = path / "installed"
    _release_files(installed)
    (installed / "q/PublicRelease").mkdir(parents=True)
    shutil.move(old, installed / "q/PublicRelease/assets.q")
    (installed / "q/PublicRelease/assets.ver").write_text("1\n")
    (installed / client).parent.mkdir(parents=True)
    shutil.copyfile(release / client, installed / client)
    calc(installed, compress=False)
    shutil.rmtree(work)


def delta(quick, mib, blocks):
    params = dict(mib=16, blocks=10) if quick else dict(mib=mib, blocks=blocks)
    params.update(seed=3, unchecked=True)
    name = "delta-quick" if quick else f"delta-{mib}-{blocks}"
    return DataSet(name, params, _make_delta)


def _make_compare(path, mib):
    _random_file(path / "first", mib << 20)
    shutil.copyfile(path / "first", path / "second")


def compare(quick):
    return DataSet("compare-quick" if quick else "compare", dict(mib=8 if quick else 256), _make_compare)


def _make_news(path, kib, seed):
    from . import news
    news.write(path / "news.rtf", path / "news.html", kib << 10, random.Random(seed))


def news(quick):
    return DataSet("news-quick" if quick else "news", dict(kib=100 if quick else 1024, seed=11), _make_news)
