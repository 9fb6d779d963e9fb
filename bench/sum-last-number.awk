# The last number of every line in German notation ("." groups thousands, "," is
# the decimal mark), one value per line and the sum at the end: the plain scripting
# way to do tallora-sum's work, as a yardstick for the benchmarks.
# Runs with gawk and mawk: awk -f sum-last-number.awk FILE
{
    sub(/\r$/, "")
    value = 0
    # The last run of digits and marks, with a sign directly before it.
    if (match($0, /[-+]?[0-9.,]*[0-9][0-9.,]*[^0-9]*$/)) {
        number = substr($0, RSTART, RLENGTH)
        sub(/[^0-9.,]*$/, "", number)
        gsub(/\./, "", number)
        sub(/,/, ".", number)
        value = number + 0
    }
    sum += value
    printf "%.15g\n", value
}
END { printf "Summe: %.15g\n", sum }
