# The study of the LOCO offsets (--pred) and R's fits of it. Writes into a folder:
# - study.vcf: 300 samples named FID_IID (fam1_id1 ...), 15 biallelic markers with FORMAT DS
#   (hard calls 0, 1, 2; "." missing), four on each of chromosomes 1, 2 and 3 and three on X,
#   IDs CHR:POS:REF:ALT; every person is a woman, so that X is diploid and tested as an
#   autosome;
# - pheno.dat, pheno.ped: the status T2D, the quantitative trait height and the covariate age;
# - fit_1.loco (T2D), fit_2.loco.gz (height) in regenie's format (a line FID_IID and the
#   sample ids, then per chromosome 1, 2, 3 and 23 its number and one value per sample, 6
#   significant digits); fit_1.loco lacks three persons, and five persons have NA on
#   chromosome 2 in both files; fit_pred.list names them, the first by its absolute path
#   written as the placeholder @DIR@ (replaced by the tests), the second relative;
# - offsets.tsv: per trait and marker, R's fit of the trait on age, the dosage and the offset
#   of the marker's chromosome (line 23 for X) on the persons with a dosage and an offset:
#   glm(T2D ~ age + g + offset(loco), binomial) against glm(T2D ~ age + offset(loco),
#   binomial) for the likelihood-ratio test; lm(height ~ age + g + offset(s0 * loco)) against
#   lm(height ~ age + offset(s0 * loco)), s0 = sqrt(RSS0 / (n - 2)) of lm(height ~ age) on the
#   same persons, the likelihood-ratio statistic n log(RSS_null / RSS_full); 17 significant
#   digits.
#
# Usage: Rscript tools/pred_fixture.R tests/reference/pred
# (then the marker-information, dosage and BGEN files from study.vcf, see README.md there)

args <- commandArgs(trailingOnly = TRUE)
folder <- if (length(args) >= 1) args[1] else "."
set.seed(36)

n <- 300
fid <- paste0("fam", 1:n)
iid <- paste0("id", 1:n)
sample <- paste0(fid, "_", iid)
age <- round(rnorm(n, 50, 10), 1)

chrom <- c(rep("1", 4), rep("2", 4), rep("3", 4), rep("X", 3))
pos <- c(1000 * 1:4, 2000 * 1:4, 3000 * 1:4, 2800000 + 10000 * 1:3)
m <- length(chrom)
ref <- rep(c("A", "C", "G", "T"), length.out = m)
alt <- rep(c("G", "T", "A", "C"), length.out = m)
name <- paste(chrom, pos, ref, alt, sep = ":")
freq <- runif(m, 0.1, 0.5)
G <- sapply(freq, function(f) rbinom(n, 2, f))
G[sample(n, 12), 3] <- NA
G[sample(n, 7), 14] <- NA

# The polygenic part that step 1 would predict, and LOCO predictions around it.
poly <- rnorm(n)
lines <- c(1, 2, 3, 23)
locoOf <- function(scale) {
   L <- sapply(lines, function(c) signif(scale * poly + rnorm(n, 0, 0.1 * scale), 6))
   colnames(L) <- lines
   L
}
binaryLoco <- locoOf(0.8)
traitLoco <- locoOf(0.5)
noOffset <- sample(n, 5)
binaryLoco[noOffset, "2"] <- NA
traitLoco[noOffset, "2"] <- NA
notInFile <- sort(sample(setdiff(1:n, noOffset), 3))

status <- rbinom(n, 1, plogis(-0.4 + 0.03 * (age - 50) + 0.5 * G[, 1] + 0.8 * poly))
status[is.na(status)] <- 0
height <- round(168 + 0.2 * (age - 50) + 1.2 * G[, 6] + 2.5 * poly + rnorm(n, 0, 4), 2)

writeLoco <- function(path, L, keep, gz) {
   con <- if (gz) gzfile(path, "w") else file(path, "w")
   writeLines(paste(c("FID_IID", sample[keep]), collapse = " "), con)
   for (c in colnames(L)) {
      v <- ifelse(is.na(L[keep, c]), "NA", sprintf("%.6g", L[keep, c]))
      writeLines(paste(c(c, v), collapse = " "), con)
   }
   close(con)
}
writeLoco(file.path(folder, "fit_1.loco"), binaryLoco, setdiff(1:n, notInFile), FALSE)
writeLoco(file.path(folder, "fit_2.loco.gz"), traitLoco, 1:n, TRUE)
writeLines(c("T2D @DIR@/fit_1.loco", "height fit_2.loco.gz"), file.path(folder, "fit_pred.list"))

writeLines(c("A T2D", "T height", "C age"), file.path(folder, "pheno.dat"))
writeLines(sprintf("%s %s 0 0 2 %d %.2f %.1f", fid, iid, status + 1, height, age),
           file.path(folder, "pheno.ped"))

vcf <- c("##fileformat=VCFv4.3", "##contig=<ID=1>", "##contig=<ID=2>", "##contig=<ID=3>",
         "##contig=<ID=X>",
         "##FORMAT=<ID=DS,Number=A,Type=Float,Description=\"Alternate allele dosage\">",
         paste(c("#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT",
                 sample), collapse = "\t"))
for (j in 1:m)
   vcf <- c(vcf, paste(c(chrom[j], pos[j], name[j], ref[j], alt[j], ".", ".", ".", "DS",
                         ifelse(is.na(G[, j]), ".", as.character(G[, j]))), collapse = "\t"))
writeLines(vcf, file.path(folder, "study.vcf"))

# The reference fits.
s17 <- function(x) sprintf("%.17g", x)
rows <- c("trait\tmarker\tn\tbeta\tse\twald_chisq\tp\tlr_chisq\tlr_p")
control <- glm.control(epsilon = 1e-14, maxit = 100)
for (j in 1:m) {
   line <- if (chrom[j] == "X") "23" else chrom[j]
   g <- G[, j]
   for (trait in c("T2D", "height")) {
      if (trait == "T2D") {
         loco <- binaryLoco[, line]
         use <- !is.na(g) & !is.na(loco) & !(1:n %in% notInFile)
         d <- data.frame(y = status[use], age = age[use], g = g[use], o = loco[use])
         full <- glm(y ~ age + g + offset(o), binomial, d, control = control)
         null <- glm(y ~ age + offset(o), binomial, d, control = control)
         beta <- coef(full)[["g"]]
         se <- sqrt(vcov(full)["g", "g"])
         lr <- deviance(null) - deviance(full)
      } else {
         loco <- traitLoco[, line]
         use <- !is.na(g) & !is.na(loco)
         d <- data.frame(y = height[use], age = age[use], g = g[use], o = loco[use])
         s0 <- sqrt(deviance(lm(y ~ age, d)) / (nrow(d) - 2))
         d$so <- s0 * d$o
         full <- lm(y ~ age + g + offset(so), d)
         null <- lm(y ~ age + offset(so), d)
         beta <- coef(full)[["g"]]
         se <- sqrt(vcov(full)["g", "g"])
         lr <- nrow(d) * log(deviance(null) / deviance(full))
      }
      wald <- (beta / se)^2
      rows <- c(rows, paste(trait, name[j], nrow(d), s17(beta), s17(se), s17(wald),
                            s17(pchisq(wald, 1, lower.tail = FALSE)), s17(lr),
                            s17(pchisq(lr, 1, lower.tail = FALSE)), sep = "\t"))
   }
}
writeLines(rows, file.path(folder, "offsets.tsv"))
