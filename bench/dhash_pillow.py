"""The textbook difference hash on Pillow, one process per core: the reference of the
similarity-scan benchmark. Prints the number of files hashed."""
import os
import sys
from multiprocessing import Pool

from PIL import Image

SIZE = 8


def dhash(path):
    # Grey, shrink to 9 x 8, one bit per pair of neighbours: 1 when the right one is darker.
    with Image.open(path) as im:
        small = im.convert('L').resize((SIZE + 1, SIZE), Image.Resampling.LANCZOS)
    px = small.load()
    bits = 0
    for y in range(SIZE):
        for x in range(SIZE):
            bits = (bits << 1) | (px[x + 1, y] < px[x, y])
    return '%016x' % bits


def main():
    folder = sys.argv[1]
    files = [os.path.join(folder, n) for n in os.listdir(folder)
             if n.lower().endswith(('.png', '.jpg', '.jpeg', '.webp', '.bmp', '.gif'))]
    with Pool(os.cpu_count()) as pool:
        hashes = pool.map(dhash, files, chunksize=8)
    print(len(hashes))


if __name__ == '__main__':
    main()
