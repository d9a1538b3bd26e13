// Building a text by a hundred thousand appends.
host Print(v);
host Length(t);
func _Main() {
    var i, s;
    s = "x";
    i = 0;
    while (i < 100000) { s $= "ab"; s $= i % 10; i += 1; }
    Print(Length(s));
}
