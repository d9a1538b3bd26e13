// A sieve of primes below a bound passed as a parameter, over a local array, two hundred times.
host Print(v);
func Sieve(n) {
    var flags[3000], i, j, count;
    i = 0;
    while (i < n) { flags[i] = 1; i += 1; }
    count = 0;
    i = 2;
    while (i < n) {
        if (flags[i] == 1) {
            count += 1;
            j = i + i;
            while (j < n) { flags[j] = 0; j += i; }
        }
        i += 1;
    }
    return count;
}
func _Main() {
    var k, c;
    k = 0;
    while (k < 200) { c = Sieve(3000); k += 1; }
    Print(c);
}
