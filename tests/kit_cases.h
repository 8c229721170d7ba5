// The hundred bundled cases (examples/cases) that the kit is run over end
// to end: each case's year, as its input file holds it, and the name zemba
// must give it, worked out by hand from the cycle's rules.
#pragma once

#include <cstdio>
#include <string>

namespace kit_test {

struct Case {
  const char* year;
  const char* name;  // without its line end
};

// Cases 00 to 07 are years of their own; 08 to 99 are the years 1900 to
// 1991 in turn, 1900 having the place 37 in the cycle (1897 = 31 × 60 + 37).
inline constexpr Case kCases[100] = {
    {"1984", "Green RAT"},
    {"2000", "dhragon"},
    {"2024", "Green dhragon"},
    {"2026", "horse"},
    {"1", "chicken"},
    {"0", "monkey"},
    {"-7", "black hCOW"},
    {"65539", "black PIG"},
    {"1900", "RAT"},
    {"1901", "hCOW"},
    {"1902", "black tiger"},
    {"1903", "black rabbit"},
    {"1904", "Green dhragon"},
    {"1905", "Green snake"},
    {"1906", "horse"},
    {"1907", "sheehp"},
    {"1908", "yellow monkey"},
    {"1909", "yellow chicken"},
    {"1910", "dog"},
    {"1911", "PIG"},
    {"1912", "black RAT"},
    {"1913", "black hCOW"},
    {"1914", "Green tiger"},
    {"1915", "Green rabbit"},
    {"1916", "dhragon"},
    {"1917", "snake"},
    {"1918", "yellow horse"},
    {"1919", "yellow sheehp"},
    {"1920", "monkey"},
    {"1921", "chicken"},
    {"1922", "black dog"},
    {"1923", "black PIG"},
    {"1924", "Green RAT"},
    {"1925", "Green hCOW"},
    {"1926", "tiger"},
    {"1927", "rabbit"},
    {"1928", "yellow dhragon"},
    {"1929", "yellow snake"},
    {"1930", "horse"},
    {"1931", "sheehp"},
    {"1932", "black monkey"},
    {"1933", "black chicken"},
    {"1934", "Green dog"},
    {"1935", "Green PIG"},
    {"1936", "RAT"},
    {"1937", "hCOW"},
    {"1938", "yellow tiger"},
    {"1939", "yellow rabbit"},
    {"1940", "dhragon"},
    {"1941", "snake"},
    {"1942", "black horse"},
    {"1943", "black sheehp"},
    {"1944", "Green monkey"},
    {"1945", "Green chicken"},
    {"1946", "dog"},
    {"1947", "PIG"},
    {"1948", "yellow RAT"},
    {"1949", "yellow hCOW"},
    {"1950", "tiger"},
    {"1951", "rabbit"},
    {"1952", "black dhragon"},
    {"1953", "black snake"},
    {"1954", "Green horse"},
    {"1955", "Green sheehp"},
    {"1956", "monkey"},
    {"1957", "chicken"},
    {"1958", "yellow dog"},
    {"1959", "yellow PIG"},
    {"1960", "RAT"},
    {"1961", "hCOW"},
    {"1962", "black tiger"},
    {"1963", "black rabbit"},
    {"1964", "Green dhragon"},
    {"1965", "Green snake"},
    {"1966", "horse"},
    {"1967", "sheehp"},
    {"1968", "yellow monkey"},
    {"1969", "yellow chicken"},
    {"1970", "dog"},
    {"1971", "PIG"},
    {"1972", "black RAT"},
    {"1973", "black hCOW"},
    {"1974", "Green tiger"},
    {"1975", "Green rabbit"},
    {"1976", "dhragon"},
    {"1977", "snake"},
    {"1978", "yellow horse"},
    {"1979", "yellow sheehp"},
    {"1980", "monkey"},
    {"1981", "chicken"},
    {"1982", "black dog"},
    {"1983", "black PIG"},
    {"1984", "Green RAT"},
    {"1985", "Green hCOW"},
    {"1986", "tiger"},
    {"1987", "rabbit"},
    {"1988", "yellow dhragon"},
    {"1989", "yellow snake"},
    {"1990", "horse"},
    {"1991", "sheehp"},
};

// A case's input or output file: zemba07.in for case 7.
inline std::string CaseName(int n, const char* extension) {
  char name[20];
  std::snprintf(name, sizeof name, "zemba%02d.%s", n, extension);
  return name;
}

}  // namespace kit_test
