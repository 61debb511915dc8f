
const [left, top, width, height, last_read, done] = arguments;
const canvas = document.getElementById('screen');
if (!canvas || canvas.width === 0 || canvas.height === 0)
    return done(null);
const words = PAGE_WORDS;
const pixels = new Uint32Array(canvas.getContext('2d').getImageData(left, top, width, height).data.buffer);
const reads = window.velkor_test_reads || (window.velkor_test_reads = new Map());
const key = [left, top, width, height].join(' ');
const before = reads.get(key);
const base = before && before.number === last_read ? before.pixels : null;
const rows = [];
for (let y = 0; y < height; y++) {
    let same = base !== null;
    for (let i = y * width, end = i + width; same && i < end; i++)
        same = pixels[i] === base[i];
    if (!same)
        rows.push(y);
}
reads.set(key, {number: last_read + 1, pixels: pixels});
const changed = new Uint8Array(rows.length * width * 4);
rows.forEach((y, n) => changed.set(new Uint8Array(pixels.buffer, y * width * 4, width * 4), n * width * 4));
new Response(new Blob([changed]).stream().pipeThrough(new CompressionStream('deflate-raw'))).arrayBuffer().then(packed => {
    const bytes = new Uint8Array(packed);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    done([canvas.width, canvas.height, last_read + 1, rows, btoa(text), words]);
});
