// Prints "total failed skipped" of a JUnit report written by ctest.
import { readFileSync } from 'node:fs';
const xml = readFileSync(process.argv[2], 'utf8');
const suite = xml.match(/<testsuite\b[^>]*>/);
const attr = (name) => Number((suite?.[0].match(new RegExp(`\\b${name}="(\\d+)"`)) ?? [])[1] ?? 0);
console.log(attr('tests'), attr('failures') + attr('errors'), attr('skipped'));
